// Every option of every table, walked: it stands in --help, the command line takes it, the
// station file takes it under its key, and the manual lists it.
#include "logdata/logdata_fixtures.h"
#include "service/station.h"
#include "service/station_file.h"
#include "tools/hub_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::ScratchFolder;
using test::writeFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;

// What --help shows an option as: "  --mqtt HOST[:PORT]".
std::string usageOf(const StationOption& o) {
    return std::string("  ") + o.flag + (*o.value ? " " : "") + o.value;
}

// A word as the manual's roff writes it.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::vector<std::string> lineOf(const StationOption& o) {
    if (o.kind == OptionKind::Switch) return {o.flag};
    return {o.flag, o.example};
}

// The station's own tables (and the alarms', which declare none).
TEST(OptionTables, EveryStationOptionIsInHelpAndTakenFromTheLineAndTheFile) {
    ScratchFolder folder;
    const Station tables;
    const std::string help = tables.help();
    int options = 0;
    for (const OptionTable* t : tables.optionTables()) {
        for (const StationOption& o : t->options()) {
            ++options;
            const std::string name = std::string("[") + t->section() + "] " +
                                     (o.flag ? o.flag : "") + " " + (o.key ? o.key : "");
            EXPECT_TRUE(o.flag || o.key) << name;
            EXPECT_TRUE(o.take || o.kind == OptionKind::Refused) << name;
            if (o.flag && o.kind != OptionKind::Refused) {
                ASSERT_NE(o.help, nullptr) << name;
                EXPECT_NE(help.find(usageOf(o) + " "), std::string::npos) << name;
                Station station;
                std::vector<std::string> rest;
                EXPECT_NO_THROW(rest = station.takeOptions(lineOf(o))) << name;
                EXPECT_TRUE(rest.empty()) << name;
            }
            if (o.kind == OptionKind::Refused) {
                Station station;
                EXPECT_THROW(station.takeOptions({o.flag, "x"}), UsageError) << name;
                EXPECT_EQ(help.find(o.flag + std::string(" ")), std::string::npos) << name;
            }
            if (o.key) {
                writeFile("s.conf", std::string("[") + t->section() + "]\n" + o.key + " = " +
                                        o.example + "\n");
                Station station;
                EXPECT_NO_THROW(station.readFile("s.conf")) << name;
            }
        }
    }
    EXPECT_GT(options, 20);
}

// What one option needs is met by the option it names: given together, the check passes.
TEST(OptionTables, WhatAnOptionNeedsIsMetByTheOptionItNames) {
    const Station tables;
    for (const OptionTable* t : tables.optionTables()) {
        // The table's options that want no other, and those its service on wants.
        std::vector<std::string> enabling;
        for (const StationOption& o : t->options())
            if (o.flag && (!o.needs || o.wanted) && o.kind != OptionKind::Refused)
                for (const std::string& a : lineOf(o))
                    enabling.push_back(a);
        for (const StationOption& o : t->options()) {
            if (!o.needs) continue;
            Station alone;
            alone.takeOptions(lineOf(o));
            EXPECT_THROW(alone.check(), UsageError) << o.flag;
            std::vector<std::string> args = enabling;
            for (const std::string& a : lineOf(o))
                args.push_back(a);
            Station together;
            together.takeOptions(args);
            EXPECT_NO_THROW(together.check()) << o.flag;
        }
    }
}

TEST(OptionTables, EveryHubOptionIsInItsUsageAndTakenFromTheLineAndTheFile) {
    const HubSettings tables;
    const std::string usage = tables.usage();
    std::vector<std::string> required;
    for (const StationOption& o : tables.table().options())
        if (o.required) required.insert(required.end(), {o.flag, o.example});
    for (const StationOption& o : tables.table().options()) {
        const std::string name = o.key;
        if (o.flag) {
            EXPECT_NE(usage.find(std::string(o.flag) + " " + o.value), std::string::npos) << name;
            std::vector<std::string> args = required;
            args.insert(args.end(), {o.flag, o.example});
            HubSettings hub;
            EXPECT_NO_THROW(hub.take({}, args)) << name;
        }
        std::vector<StationFileEntry> entries;
        for (const StationOption& r : tables.table().options())
            if (r.required) entries.push_back({HubSection, r.key, r.example, 1});
        entries.push_back({HubSection, o.key, o.example, 2});
        if (o.required) entries.pop_back();
        HubSettings hub;
        EXPECT_NO_THROW(hub.take(entries, {})) << name;
    }
}

// The manual of nimbrel-tools, as the build made it: every flag in the commands' help and every
// key under its section.
TEST(OptionTables, TheManualListsEveryOptionAndKey) {
    const std::string page = BuildDir + "/packaging/nimbrel-tools.1.gz";
    if (::access(page.c_str(), R_OK) != 0) GTEST_SKIP() << "no manual built (help2man)";
    std::string manual;
    {
        std::unique_ptr<FILE, int (*)(FILE*)> in(::popen(("gzip -dc '" + page + "'").c_str(), "r"),
                                                 ::pclose);
        ASSERT_TRUE(in);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
            manual.append(buf, n);
    }
    const Station station;
    const HubSettings hub;
    std::vector<const OptionTable*> tables = station.optionTables();
    tables.push_back(&hub.table());
    for (const OptionTable* t : tables) {
        const size_t section = manual.find(".SS [" + std::string(t->section()) + "]\n");
        bool anyKey = false;
        for (const StationOption& o : t->options()) {
            if (o.flag && o.kind != OptionKind::Refused) {
                EXPECT_NE(manual.find(roff(o.flag)), std::string::npos) << o.flag;
            }
            if (!o.key) continue;
            anyKey = true;
            ASSERT_NE(section, std::string::npos) << t->section();
            const size_t next = manual.find(".SS ", section + 1);
            const size_t at = manual.find(".B " + roff(o.key) + "\n", section);
            EXPECT_TRUE(at != std::string::npos && at < next) << t->section() << " " << o.key;
        }
        if (!anyKey) {
            EXPECT_EQ(section, std::string::npos) << t->section();
        }
    }
}

}  // namespace
}  // namespace nimbrel
