#include "common/job_report.h"

#include <algorithm>

std::vector<std::string> JobReport::texts(ReportTarget target) const
{
    std::vector<std::string> out;
    for (const ReportEntry& entry : entries)
        if (entry.target == target)
            out.push_back(entry.text);
    return out;
}

bool JobReport::has_message() const
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const ReportEntry& e) { return e.target == ReportTarget::message; });
}
