// A session store and the accessor a helper reads it through.
struct PlantedSession {
    double scale = 1.0;
};

PlantedSession& session()
{
    static PlantedSession held;
    return held;
}

double planted_setting()
{
    return session().scale;
}
