// Writes the settings reference from the servers' stored layouts: per server a tree of its
// blocks, then per block a text-stream snippet with the default values and a table of the values
// in order, each with the meaning its text gives and the type, range and default its field table
// declares.
#include "tools/settings_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "shaders/edge.h"
#include "vavevorova/cs_io.h"
#include "zazodezive/io.h"

namespace {

// Values of the outline filter's float fields are "not a number or beyond this" when they fall
// back to their default; their useful range is the text's.
const double REAL_LIMIT = 1.0e6;

// Formats one double with a printf-style pattern into a 64-byte buffer. snprintf cuts longer
// output off and still terminates it, so the result holds at most 63 characters. The pattern must
// take exactly one double, and each caller here passes one.
std::string format(const char *fmt, double value)
{
    char buffer[64];
    snprintf(buffer, sizeof(buffer), fmt, value);
    return buffer;
}

// Turns a table number into short text. Whole values under 1e15 in size print without decimals:
// 100.0 gives "100" and -5.0 gives "-5". Any other value is narrowed to float first: 0.05 becomes
// the float 0.0500000007…, whose 6-digit form "0.05" reads back as the same float and is returned.
// Infinity fails the size test and leaves the loop as "inf". NaN never compares equal after
// reading back, so it ends at the 9-digit form.
std::string number(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return format("%.0f", value);
    // The shortest text that reads back as the same 32-bit float.
    const float stored = static_cast<float>(value);
    // Tries 6, 7 and 8 significant digits in turn and keeps the first that strtof maps back to the
    // same float. Nine digits round-trip any finite float, so the last line needs no check.
    for (int digits = 6; digits < 9; ++digits) {
        const std::string text = format(("%." + std::to_string(digits) + "g").c_str(), stored);
        if (std::strtof(text.c_str(), nullptr) == stored)
            return text;
    }
    return format("%.9g", stored);
}

// Spells a four-character id with the most significant byte first, each byte taken as one
// character, so 0x41424344 gives "ABCD". A zero byte stays in the string as a NUL character rather
// than ending it.
std::string idText(uint32_t id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((id >> shift) & 0xFF);
    return text;
}

// Indexed by the store code, so 0 gives "I1", 5 gives "FP" and 7 gives "I2". Codes outside 0–7,
// negatives included, give "?".
const char *storeName(int store)
{
    static const char *const names[] = {"I1", "U1", "U2", "I4", "U4", "FP", "Str", "I2"};
    return store >= 0 && store < 8 ? names[store] : "?";
}

// A table cell: pipes escaped, line breaks removed.
std::string cell(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // A markdown table cell splits at every bare pipe, and a row must stay on one line. So
        // "a|b\nc" becomes "a\|b c". Every other character, backslashes included, passes through
        // unchanged.
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// Looks up the reference texts by key. The maps hold pointers into the arrays of the
// ReferenceTexts passed in, so those arrays must outlive this object. With duplicate keys the
// later array entry wins, because the constructor assigns in array order. Each successful lookup
// appends its key to used, so a key looked up twice appears twice; settingsReference only checks
// membership.
class Texts {
public:
    explicit Texts(const ReferenceTexts &texts)
    {
        for (int i = 0; i < texts.valueCount; ++i)
            values_[texts.values[i].key] = &texts.values[i];
        for (int i = 0; i < texts.blockCount; ++i)
            blocks_[texts.blocks[i].key] = &texts.blocks[i];
    }
    // Returns null and records nothing when the key is absent, so an unmatched key never counts as
    // used.
    const ValueDoc *value(const std::string &key, std::vector<std::string> *used) const
    {
        auto it = values_.find(key);
        if (it == values_.end())
            return nullptr;
        used->push_back(key);
        return it->second;
    }
    const BlockDoc *block(const std::string &key, std::vector<std::string> *used) const
    {
        auto it = blocks_.find(key);
        if (it == blocks_.end())
            return nullptr;
        used->push_back(key);
        return it->second;
    }

private:
    std::map<std::string, const ValueDoc *> values_;
    std::map<std::string, const BlockDoc *> blocks_;
};

// One value of a block as the reference shows it.
struct Row {
    std::string number;
    std::string type;
    std::string name;
    std::string meaning;
    std::string range;
    std::string def;
    std::string each;        // what the row repeats over, or empty
    std::string snippet;     // the value line of the snippet
};

// Gives the store name, plus " ×n" when the field holds n > 1 elements: an I4 field of 3 elements
// gives "I4 ×3". The space before × lets snippetValue cut the store name off again.
std::string fieldType(const FieldDesc &f)
{
    std::string type = storeName(f.store);
    if (f.elements > 1)
        type += " ×" + std::to_string(f.elements);
    return type;
}

// Builds the declared range from the field table. A text field reports its length limit: readMax
// when that is set and below size, else size, minus one, so size 64 with readMax 0 gives 63. A
// constant field reports its one value.
std::string fieldRange(const FieldDesc &f)
{
    if (f.member == FIELD_CHARS) {
        const int kept = (f.readMax && f.readMax < f.size ? f.readMax : f.size) - 1;
        return "text, up to " + std::to_string(kept) + " characters";
    }
    if (f.member == FIELD_CONST)
        return "always " + number(f.def);
    // No range is shown when min is not below max, or when min is at or below -1e6. That covers
    // equal bounds and NaN on either side, where the comparison fails. An empty result makes
    // addRows report the value unless its text supplies a range. When both flags are set, only the
    // clamp note is added.
    if (!(f.min < f.max) || f.min <= -REAL_LIMIT)
        return "";
    std::string range = number(f.min) + "–" + number(f.max);
    if (f.flags & FIELD_CLAMP)
        range += " (clamped when read)";
    else if (f.flags & FIELD_FALLBACK)
        range += " (others read as the default)";
    return range;
}

// Gives one default per element, space-separated, so a default of 0 over three elements gives "0 0
// 0". A text field prints a fixed empty-text note instead of its numeric default.
std::string fieldDefault(const FieldDesc &f)
{
    if (f.member == FIELD_CHARS)
        return "\"\" (empty)";
    std::string def = number(f.def);
    for (int i = 1; i < f.elements; ++i)
        def += " " + number(f.def);
    return def;
}

// Drops everything after the first space of the type, so "U1 ×3" with default "0 0 0" gives "U1 0
// 0 0". A type without a space is kept whole, because find returns npos. Str values always show
// empty quotes, whatever the default.
std::string snippetValue(const std::string &type, const std::string &def)
{
    std::string store = type.substr(0, type.find(' '));
    if (store == "Str")
        return "Str \"\"";
    return store + " " + def;
}

// Appends one Row per value of the block in stream order. Each text is looked up by "record.name",
// and missing texts, ranges and defaults are reported to problems.
void addRows(const SettingsBlock &block, const std::string &server, const Texts &texts,
             std::vector<Row> *rows, std::vector<std::string> *problems, std::vector<std::string> *used)
{
    int n = 0;
    std::string loop;
    int inLoop = 0;
    // Numbers the rows. Plain values count 1, 2, 3. A run of consecutive values sharing one each
    // string takes the next top number and counts its members, so a plain value, two values of one
    // run and another plain value get "1", "2.1", "2.2" and "3". A plain value clears loop, so a
    // later run with the same each string starts a new top number.
    auto numberOf = [&](const char *each) {
        if (!each) {
            loop.clear();
            return std::to_string(++n);
        }
        if (loop != each) {
            loop = each;
            ++n;
            inLoop = 0;
        }
        return std::to_string(n) + "." + std::to_string(++inLoop);
    };
    for (int p = 0; p < block.partCount; ++p) {
        const SettingsPart &part = block.parts[p];
        const std::string each = part.each ? part.each : "";
        // A part with a field table gives one row per field. Any other part, including a field
        // part whose table pointer is null, gives a single row keyed by the part's own name.
        if (part.kind == SETTINGS_FIELDS && part.fields) {
            for (int i = 0; i < part.fields->count; ++i) {
                const FieldDesc &f = part.fields->fields[i];
                const std::string key = std::string(part.record) + "." + f.name;
                const ValueDoc *doc = texts.value(key, used);
                Row row;
                row.number = numberOf(part.each);
                row.type = fieldType(f);
                row.name = f.name;
                row.each = each;
                // The text's range replaces the declared one, but the table's read behaviour is
                // still appended. The clamp note is always added; the fallback note only where the
                // table also declares a range.
                row.range = doc && doc->range ? doc->range : fieldRange(f);
                if (doc && doc->range && f.member != FIELD_CHARS) {
                    const std::string declared = fieldRange(f);
                    if (f.flags & FIELD_CLAMP)
                        row.range += " (clamped when read)";
                    else if ((f.flags & FIELD_FALLBACK) && !declared.empty())
                        row.range += " (others read as the default)";
                }
                // The table column takes the text's default when one is given. The snippet always
                // takes the field table's default, even when the text describes the default in
                // words.
                row.def = doc && doc->def ? doc->def : fieldDefault(f);
                row.snippet = snippetValue(row.type, f.member == FIELD_CHARS ? "" : fieldDefault(f));
                if (!doc)
                    problems->push_back(server + ": value " + key + " of block " + block.token +
                                        " has no text");
                else
                    row.meaning = doc->meaning;
                // A row without any range, declared or written, is reported but still added.
                if (row.range.empty())
                    problems->push_back(server + ": value " + key + " has no range (give one in its text)");
                rows->push_back(row);
            }
        } else {
            // A part without a field table has no declared range or default, so both come only
            // from the text. A plain value with no default text is reported, since its snippet
            // would otherwise fall back to 0.
            const std::string key = std::string(part.record) + "." + part.name;
            const ValueDoc *doc = texts.value(key, used);
            Row row;
            row.number = numberOf(part.each);
            row.type = part.kind == SETTINGS_VALUE ? storeName(part.store) : "blocks / data";
            row.name = part.name;
            row.each = each;
            if (!doc) {
                problems->push_back(server + ": value " + key + " of block " + block.token + " has no text");
            } else {
                row.meaning = doc->meaning;
                row.range = doc->range ? doc->range : "";
                row.def = doc->def ? doc->def : "";
                if (part.kind == SETTINGS_VALUE && !doc->def)
                    problems->push_back(server + ": value " + key + " needs a default in its text");
            }
            // A value's snippet line takes the first word of the text's default, so a default text
            // "1 (on)" on an I4 store gives "I4 1". With no default it shows "0", and Str always
            // shows empty quotes. Parts of other kinds appear as a comment line.
            if (part.kind == SETTINGS_VALUE)
                row.snippet = row.type == "Str" ? "Str \"\"" : row.type + " " + (row.def.empty() ? "0" : row.def.substr(0, row.def.find(' ')));
            else
                row.snippet = "# " + std::string(part.name) + ": written by the host's service";
            rows->push_back(row);
        }
    }
}

// Gives a sentence appended right after a block's purpose, hence the leading space. It is empty
// for any other use value.
const char *useNote(int use)
{
    switch (use) {
    case SETTINGS_OLDER_HOST:
        return " Written only for hosts older than 7.1 (vhost is newer and writes the newer blocks); read always.";
    case SETTINGS_READ_ONLY:
        return " An older layout's block: read, never written.";
    default:
        return "";
    }
}

// Gives the heading fragment for a list; an empty name is the top level of the data.
std::string listTitle(const std::string &list)
{
    return list.empty() ? "at the top of `data`" : "in `" + list + "`";
}

// Gives the key of a block's text in the BlockDoc form "server/list/token". A top-level block of
// server S with token T gets "S//T".
std::string blockKey(const std::string &server, const SettingsBlock &b)
{
    return server + "/" + b.within + "/" + b.token;
}

// The blocks of list, indented by depth; a list held by several blocks is shown inside the first.
void tree(const SettingsLayout &layout, const std::string &list, int depth, std::string *out,
          std::vector<std::string> *shown)
{
    for (int i = 0; i < layout.count; ++i) {
        const SettingsBlock &b = layout.blocks[i];
        if (list != b.within)
            continue;
        *out += std::string(2 * depth, ' ') + b.token + " '" + idText(b.id) + "'";
        if (b.use == SETTINGS_OLDER_HOST)
            *out += "   (hosts before 7.1)";
        else if (b.use == SETTINGS_READ_ONLY)
            *out += "   (older files, read only)";
        // The back-reference line carries its own newline, hence the continue before the shared
        // newline below.
        if (b.holds && std::find(shown->begin(), shown->end(), b.holds) != shown->end()) {
            *out += std::string("   (holds the ") + b.holds + " blocks, as above)\n";
            continue;
        }
        *out += "\n";
        if (b.holds) {
            shown->push_back(b.holds);
            tree(layout, b.holds, depth + 1, out, shown);
        }
    }
}

} // namespace

// Builds one server's part: the block tree, a note on reading and saving, then per block a heading
// and its purpose. Blocks that hold values also get a snippet and a table. A missing block text is
// reported, but the block is still written with an empty purpose.
std::string describeLayout(const SettingsLayout &layout, const ReferenceTexts &texts,
                           std::vector<std::string> *problems, std::vector<std::string> *used)
{
    const Texts docs(texts);
    const std::string server = layout.server;
    std::string out;
    out += "### Block tree\n\n```\n";
    std::vector<std::string> seen;
    std::string treeText;
    tree(layout, "", 0, &treeText, &seen);
    out += treeText + "```\n\n";
    out += "Saving writes the blocks in this order. Reading finds the blocks of a list by id in any "
           "order, passes over ids it does not know, and a block left out (or a value missing at a "
           "block's end) keeps its default.\n\n";

    // Seeded so that the first block's list differs from it and opens the first heading. A new
    // heading starts whenever the list changes between consecutive blocks, so a list whose blocks
    // are not adjacent gets more than one heading.
    std::string currentList = "\x01";
    for (int i = 0; i < layout.count; ++i) {
        const SettingsBlock &b = layout.blocks[i];
        if (b.within != currentList) {
            currentList = b.within;
            out += "### Blocks " + listTitle(currentList) + "\n\n";
        }
        out += "#### `" + std::string(b.token) + "` '" + idText(b.id) + "'\n\n";
        const BlockDoc *doc = docs.block(blockKey(server, b), used);
        if (!doc)
            problems->push_back(server + ": block " + blockKey(server, b) + " has no text");
        std::string purpose = doc ? doc->purpose : "";
        out += purpose + useNote(b.use) + "\n\n";
        // A block that holds a list gets no snippet or table; its list's blocks are described
        // under that list's own heading.
        if (b.holds) {
            out += std::string("Holds the blocks listed under \"Blocks in `") + b.holds + "`\".\n\n";
            continue;
        }
        std::vector<Row> rows;
        addRows(b, server, docs, &rows, problems, used);
        out += "```\n{ " + std::string(b.token) + " '" + idText(b.id) + "'\n";
        std::string loop;
        for (const Row &r : rows) {
            // Consecutive rows of one repeated run share a single comment line in the snippet and
            // one marker row in the table. loop is cleared between the two passes so both start
            // fresh.
            if (r.each != loop) {
                loop = r.each;
                if (!loop.empty())
                    out += "  # per " + loop + ":\n";
            }
            out += "  " + r.snippet + "\n";
        }
        out += "}\n```\n\n";
        out += std::string(b.leaf ? "A leaf block" : "Holds values but is written as a non-leaf block, as files always had it") +
               "; the snippet shows the defaults.\n\n";
        out += "| # | type | name | meaning | range | default |\n|---|---|---|---|---|---|\n";
        loop.clear();
        for (const Row &r : rows) {
            if (r.each != loop) {
                loop = r.each;
                if (!loop.empty())
                    out += "| | | | *repeated per " + cell(loop) + ":* | | |\n";
            }
            out += "| " + r.number + " | " + r.type + " | `" + r.name + "` | " + cell(r.meaning) +
                   " | " + cell(r.range) + " | " + cell(r.def) + " |\n";
        }
        out += "\n";
    }
    return out;
}

// Concatenates the prose sections in order. After each section that names a server, it inserts the
// tables of every layout with exactly that server name. A named server with no layout is a
// problem. A layout that no section names is not described, so its texts are then reported as
// unused.
std::string settingsReference(std::vector<std::string> *problems)
{
    const SettingsLayout *layouts[] = {TT_SettingsLayout(), ET_SettingsLayout(), CS_SettingsLayout()};
    const ReferenceTexts &texts = moduleReferenceTexts();
    std::vector<std::string> used;
    std::string out;
    int count = 0;
    const ReferenceSection *sections = moduleReferenceSections(&count);
    for (int s = 0; s < count; ++s) {
        out += sections[s].markdown;
        if (!sections[s].server)
            continue;
        bool found = false;
        for (const SettingsLayout *layout : layouts) {
            if (std::strcmp(layout->server, sections[s].server) == 0) {
                out += describeLayout(*layout, texts, problems, &used);
                found = true;
            }
        }
        if (!found)
            problems->push_back(std::string("no layout for server ") + sections[s].server);
    }
    // used mixes value and block keys, so a value key equal to some block's key counts as used for
    // both. Each check scans used linearly.
    for (int i = 0; i < texts.valueCount; ++i)
        if (std::find(used.begin(), used.end(), texts.values[i].key) == used.end())
            problems->push_back(std::string("the text of value ") + texts.values[i].key +
                                " belongs to no stored value");
    for (int i = 0; i < texts.blockCount; ++i)
        if (std::find(used.begin(), used.end(), texts.blocks[i].key) == used.end())
            problems->push_back(std::string("the text of block ") + texts.blocks[i].key +
                                " belongs to no block");
    return out;
}
