// A helper that reads a setting through a third object: the store is two
// calls away from the calculation that uses it.
double planted_setting();

double planted_helper_scale()
{
    return 2.0 * planted_setting();
}
