// The settings reference: the committed docs/settings.md is what the generator writes now, every
// stored value and block has its text (a new field without one is reported by name), and the
// layouts the reference is written from are the blocks and values the servers really save.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/settings_reference.h"

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

TEST(SettingsReference, EveryValueAndBlockHasItsTextAndEveryTextItsValue)
{
    std::vector<std::string> problems;
    settingsReference(&problems);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(SettingsReference, CommittedFileIsUpToDate)
{
    std::vector<std::string> problems;
    const std::string text = settingsReference(&problems);
    const std::string committed = readFile(std::string(VELTOR_SOURCE_DIR) + "/docs/settings.md");
    EXPECT_TRUE(committed == text)
        << "docs/settings.md is out of date: run `cmake --build build --target settings_reference && "
           "build/settings_reference docs/settings.md`";
}

// A record of two stored fields, one of them without a text, in a block without a text.
struct Sample {
    int32_t documented;
    float forgotten;
};
const FieldDesc sampleFields[] = {
    FIELD_I32(Sample, documented, STORE_I4, 1, 0, 3, FIELD_CLAMP),
    FIELD_FLT(Sample, forgotten, 0.5f, 0, 0, 0),
};
const FieldTable sampleTable = FIELD_TABLE(sampleFields);
const SettingsPart sampleParts[] = {{SETTINGS_FIELDS, 0, "Sample", nullptr, &sampleTable, nullptr}};
const SettingsBlock sampleBlocks[] = {
    {HOST_ID4('S', 'M', 'P', '1'), "Sample1", "", 1, nullptr, SETTINGS_WRITTEN, SETTINGS_PARTS(sampleParts)},
};
const SettingsLayout sampleLayout = {"Test::Sample", SETTINGS_PARTS(sampleBlocks)};

TEST(SettingsReference, AStoredFieldWithoutTextIsReportedByName)
{
    const ValueDoc values[] = {{"Sample.documented", "a documented choice", nullptr, nullptr}};
    const ReferenceTexts texts = {values, 1, nullptr, 0};
    std::vector<std::string> problems, used;
    const std::string text = describeLayout(sampleLayout, texts, &problems, &used);
    const std::string report = joined(problems);
    EXPECT_NE(report.find("Sample.forgotten"), std::string::npos) << report;
    EXPECT_NE(report.find("Test::Sample//Sample1"), std::string::npos) << "the block has no text either\n" << report;
    EXPECT_EQ(report.find("Sample.documented has no text"), std::string::npos) << report;
    // The documented field's row: its type, the table's range and default, the text's meaning.
    EXPECT_NE(text.find("| 1 | I4 | `documented` | a documented choice | 0–3 (clamped when read) | 1 |"),
              std::string::npos) << text;
    EXPECT_NE(text.find("{ Sample1 'SMP1'\n  I4 1\n  FP 0.5\n}"), std::string::npos) << text;
}

} // namespace
