// The udev rule grants the seat's user every camera of the family and nothing else: its product
// patterns are matched as udev matches them (shell globs, alternatives split at '|').
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "family.h"

namespace {

struct Grant {
    std::string vendor;
    std::vector<std::string> products;
};

// Only lines carrying the vendor, the product and the uaccess tag, in that order, are kept. The
// product field is split at '|' into separate globs. A missing file yields no grants, which the
// test's ASSERT catches.
std::vector<Grant> readRule() {
    std::ifstream file(OSTREL_UDEV_RULE);
    std::vector<Grant> grants;
    const std::regex line(R"re(ATTR\{idVendor\}=="([^"]+)", ATTR\{idProduct\}=="([^"]+)", TAG\+="uaccess")re");
    for (std::string text; std::getline(file, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        Grant grant{m[1], {}};
        std::stringstream alternatives(m[2]);
        for (std::string p; std::getline(alternatives, p, '|');) grant.products.push_back(p);
        grants.push_back(grant);
    }
    return grants;
}

// A device is granted if some grant's vendor glob matches and one of that grant's product globs
// matches, both through fnmatch with no flags, as shell globs.
bool granted(const std::vector<Grant>& grants, const std::string& vendor, const std::string& product) {
    for (const auto& g : grants) {
        if (fnmatch(g.vendor.c_str(), vendor.c_str(), 0) != 0) continue;
        for (const auto& p : g.products)
            if (fnmatch(p.c_str(), product.c_str(), 0) == 0) return true;
    }
    return false;
}

}  // namespace

TEST(UdevRule, GrantsEveryFamilyCameraAndNoOtherDevice) {
    const auto grants = readRule();
    ASSERT_FALSE(grants.empty()) << OSTREL_UDEV_RULE;
    for (const auto& row : ostrel::kFamily) {
        // In the example form the vendor is the four characters at offset 4 and the product the
        // four at offset 13.
        const std::string id(row.data());  // "vid_0547&pid_abcd"
        EXPECT_TRUE(granted(grants, id.substr(4, 4), id.substr(13, 4))) << id;
    }
    // Near misses: other products of the family's vendor, and other vendors, one of them a single
    // digit away.
    const char* others[][2] = {{"0547", "1002"}, {"0547", "ab00"}, {"0547", "ab20"}, {"0547", "2131"},
                               {"a547", "0000"}, {"a547", "0040"}, {"046d", "0825"}, {"0548", "abcd"}};
    for (const auto& o : others) EXPECT_FALSE(granted(grants, o[0], o[1])) << o[0] << ":" << o[1];
}
