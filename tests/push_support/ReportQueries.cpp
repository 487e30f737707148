#include "ReportQueries.h"

namespace testing_support {

std::vector<std::string> QueriesAfterUid(const std::vector<std::string>& targets, const std::string& uid)
{
    const std::string marker = "&uid=" + uid + "&";
    std::vector<std::string> queries;
    for (const std::string& target : targets) {
        size_t at = target.find(marker);
        queries.push_back(at == std::string::npos ? target : target.substr(at + marker.size()));
    }
    return queries;
}

}  // namespace testing_support
