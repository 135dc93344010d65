// A calculation that looks clean: it names no store, it only asks a helper
// of another library for a value.
double planted_helper_scale();

double planted_integral(double x)
{
    return planted_helper_scale() * x;
}
