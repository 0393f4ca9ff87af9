// The udev rule must name the device the link opens, or the user is back to
// needing root the day either changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "device/transport.h"

namespace {

std::string HexId(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

// Every KEY{ATTR}=="value" match of the rule's one active line.
std::map<std::string, std::string> Matches() {
    std::ifstream in(QIRANO_UDEV_RULE);
    std::string line, rule;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') rule = line;
    std::map<std::string, std::string> matches;
    static const std::regex kMatch(R"re(([A-Z]+(\{[A-Za-z_]+\})?)=="([^"]*)")re");
    for (std::sregex_iterator it(rule.begin(), rule.end(), kMatch), end; it != end; ++it)
        matches[(*it)[1]] = (*it)[3];
    return matches;
}

TEST(UdevRule, MatchesTheCameraTheLinkOpens) {
    auto m = Matches();
    EXPECT_EQ(m["SUBSYSTEM"], "usb");
    EXPECT_EQ(m["ATTRS{idVendor}"], HexId(qirano::kCameraVendorId));
    EXPECT_EQ(m["ATTRS{idProduct}"], HexId(qirano::kCameraProductId));
}

TEST(UdevRule, GivesTheLoggedInUserAccess) {
    std::ifstream in(QIRANO_UDEV_RULE);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("TAG+=\"uaccess\""), std::string::npos);
    // No world-writable device node: access goes to the seat's user only.
    EXPECT_EQ(all.str().find("MODE="), std::string::npos);
}

}  // namespace
