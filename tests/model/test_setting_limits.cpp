// The table of typed numbers: a whole number takes no fraction, and the
// limits read as the refusals print them.  (The stored settings' defaults
// are checked against their limits with the settings table.)
#include "keldana/model/setting_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(SettingLimitsTest, NumbersOutsideTheirLimitsAreRefused)
{
    struct Case {
        Setting setting;
        double value;
        bool within;
    };
    const Case cases[] = {
        {Setting::derivative_step, 50.0, false},
        {Setting::derivative_step, 0.01, true},
        {Setting::bond_path_step, 123456.0, false},
        {Setting::bond_path_step, 0.0001, true},
        {Setting::cluster_translation, -5, false},
        {Setting::cluster_translation, 999, false},
        {Setting::cluster_translation, 10, true},
        {Setting::cluster_translation, 1.5, false},
        {Setting::surface_phi, 128, false},
        {Setting::surface_phi, 120, true},
        {Setting::map_points, 99999, false},
        {Setting::map_points, 999, true},
        {Setting::gradient_cutoff, std::nan(""), false},
        {Setting::coordinate, std::numeric_limits<double>::infinity(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(within_setting_limits(c.setting, c.value), c.within)
            << setting_limits_text(c.setting) << " " << c.value;
}

TEST(SettingLimitsTest, LimitsReadAsTheyArePrinted)
{
    EXPECT_EQ(setting_limits_text(Setting::derivative_step), "a number from 0.00001 to 0.01 (Angstrom)");
    EXPECT_EQ(setting_limits_text(Setting::cluster_translation), "a whole number from 0 to 10");
    EXPECT_EQ(setting_limits_text(Setting::coordinate), "a number from -1000 to 1000");
    EXPECT_EQ(setting_limits_text(Setting::hbond_angle), "a number from 0 to 180 (degrees)");
}

}  // namespace
