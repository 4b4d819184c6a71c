// "SceneEditorGlobal": the banks of columns modules register, and the host's side of the scene
// editor — listing columns, reading an item's value through the column's flags and query, and
// setting one through the column's apply with a notify callback the host counts.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hostapi/scene_editor.h"

namespace vhost {

// A column value: '_INT' as int, '_FLT' as double, '_STR' as string.
using SceneEditorValue = std::variant<int, double, std::string>;

std::string sceneEditorValueText(const SceneEditorValue& value);

struct SceneEditorColumnView {
    std::string title;
    uint32_t valueType = 0;
    std::string unit;
};

struct SceneEditorBankView {
    uint32_t bankID = 0;
    std::string itemCategory;
    std::string title;
    int version = 0;
    std::vector<SceneEditorColumnView> columns;
};

class SceneEditor {
public:
    // 1 when added; 0 for a null bank, id 0, a duplicate id, no category, no columns, a column of
    // unknown value type or without query, or an unterminated column list.
    int registerBank(const HostSEBank* bank);
    void unregisterBank(uint32_t bankID);

    std::vector<SceneEditorBankView> banks() const;
    // The first column titled title in a bank of itemCategory; false when none.
    bool hasColumn(const std::string& itemCategory, const std::string& title) const;
    // The column's flags for item (0 when the column does not exist).
    int flags(const std::string& itemCategory, const std::string& title, void* item) const;
    // The item's value, or nothing when the column does not exist, the item is not shown in it
    // or query returns null.
    std::optional<SceneEditorValue> query(const std::string& itemCategory, const std::string& title,
                                          void* item) const;
    // Calls the column's apply with one (item, value) pair, between the bank's begin and end
    // process callbacks. Returns apply's result, or -1 when the column does not exist, the item
    // is not editable in it, or value is not of the column's type. value receives any correction
    // apply made in place.
    int apply(const std::string& itemCategory, const std::string& title, void* item, SceneEditorValue& value);
    // How often a column's apply called notify.
    int notifyCount() const;
    void countNotify();

    static const HostSceneEditor& table();

private:
    struct Column {
        std::string title;
        std::string unit;
        HostSEColumn callbacks{};  // the module's column; its string fields are not kept
    };
    struct Bank {
        SceneEditorBankView view;
        std::vector<Column> columns;
        void (*beginProcess)(void) = nullptr;
        void (*endProcess)(void) = nullptr;
    };
    struct FoundColumn {
        HostSEColumn callbacks{};
        void (*beginProcess)(void) = nullptr;
        void (*endProcess)(void) = nullptr;
    };
    std::optional<FoundColumn> findColumn(const std::string& itemCategory, const std::string& title) const;

    mutable std::mutex mutex_;
    std::vector<Bank> banks_;
    int notifies_ = 0;
};

}  // namespace vhost
