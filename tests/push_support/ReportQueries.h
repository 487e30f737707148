// What a pingback receiver got from one client, for tests: each request target cut to what follows
// the user's uid, the part in which one report differs from the next.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Each target after "&uid=<uid>&"; a target without it stays whole.
std::vector<std::string> QueriesAfterUid(const std::vector<std::string>& targets, const std::string& uid);

}  // namespace testing_support
