// The scene editor's bank registry, column access and the C table of "SceneEditorGlobal".
#include "host/services/scene_editor.h"

#include <cstring>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {
namespace {

// A column list longer than this is taken as unterminated.
constexpr int kMaxColumns = 256;
// Room the host gives a string column's query and apply.
constexpr size_t kStringValueRoom = 1024;

bool knownValueType(uint32_t type) {
    return type == HOST_SE_INT || type == HOST_SE_FLOAT || type == HOST_SE_STRING;
}

}  // namespace

// %g keeps six significant digits, so 0.1234567 gives "0.123457" and 1e7 gives "1e+07"; ints are
// printed in full.
std::string sceneEditorValueText(const SceneEditorValue& value) {
    if (const int* number = std::get_if<int>(&value)) return std::to_string(*number);
    if (const double* real = std::get_if<double>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", *real);
        return text;
    }
    return std::get<std::string>(value);
}

// The whole bank is checked and copied before the lock is taken, and the lock covers only the
// duplicate-id check and the insert. The column list ends at the first column with a null title,
// so columns 0 to 2 valid and column 3 untitled gives three columns. A list with no terminator
// within 256 entries is rejected.
int SceneEditor::registerBank(const HostSEBank* bank) {
    if (!bank || bank->bankID == 0 || !bank->itemCategory || !bank->columns) return 0;
    Bank added;
    added.view.bankID = bank->bankID;
    added.view.itemCategory = bank->itemCategory;
    added.view.title = bank->title ? bank->title : "";
    added.view.version = bank->version;
    added.beginProcess = bank->beginProcess;
    added.endProcess = bank->endProcess;
    for (int index = 0;; ++index) {
        if (index >= kMaxColumns) return 0;
        const HostSEColumn& column = bank->columns[index];
        if (!column.title) break;
        if (!knownValueType(column.valueType) || !column.query) return 0;
        Column kept;
        kept.title = column.title;
        kept.unit = column.unit ? column.unit : "";
        kept.callbacks = column;
        // The title and unit now live in kept's own strings. Clearing the copied pointers leaves
        // nothing in the stored callbacks that points at the module's text.
        kept.callbacks.title = nullptr;
        kept.callbacks.unit = nullptr;
        added.view.columns.push_back({kept.title, column.valueType, kept.unit});
        added.columns.push_back(std::move(kept));
    }
    // A list whose first entry is already the terminator leaves no columns and is rejected.
    if (added.columns.empty()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Bank& existing : banks_)
        if (existing.view.bankID == bank->bankID) return 0;
    banks_.push_back(std::move(added));
    return 1;
}

// Ids are unique among registered banks, so at most one bank is removed. An unknown id changes
// nothing.
void SceneEditor::unregisterBank(uint32_t bankID) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto bank = banks_.begin(); bank != banks_.end(); ++bank)
        if (bank->view.bankID == bankID) {
            banks_.erase(bank);
            return;
        }
}

std::vector<SceneEditorBankView> SceneEditor::banks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SceneEditorBankView> views;
    for (const Bank& bank : banks_) views.push_back(bank.view);
    return views;
}

// The callbacks are copied out so that callers can release the lock before calling into the
// module. The first bank registered with a matching category and title wins.
std::optional<SceneEditor::FoundColumn> SceneEditor::findColumn(const std::string& itemCategory,
                                                                const std::string& title) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Bank& bank : banks_) {
        if (bank.view.itemCategory != itemCategory) continue;
        for (const Column& column : bank.columns)
            if (column.title == title) return FoundColumn{column.callbacks, bank.beginProcess, bank.endProcess};
    }
    return std::nullopt;
}

bool SceneEditor::hasColumn(const std::string& itemCategory, const std::string& title) const {
    return findColumn(itemCategory, title).has_value();
}

int SceneEditor::flags(const std::string& itemCategory, const std::string& title, void* item) const {
    // The module's callbacks run without our lock held: they may call back into the host.
    const auto column = findColumn(itemCategory, title);
    if (!column) return 0;
    // A column without a flags callback reports HOST_SE_FLAG_SHOW alone.
    return column->callbacks.flags ? column->callbacks.flags(item) : HOST_SE_FLAG_SHOW;
}

// query receives a slot of the column's type and returns a pointer to the value, either that slot
// or storage of its own. The value is read through whatever pointer comes back, and a null pointer
// gives nothing.
std::optional<SceneEditorValue> SceneEditor::query(const std::string& itemCategory, const std::string& title,
                                                   void* item) const {
    const auto column = findColumn(itemCategory, title);
    if (!column) return std::nullopt;
    if (column->callbacks.flags && !(column->callbacks.flags(item) & HOST_SE_FLAG_SHOW)) return std::nullopt;
    std::optional<SceneEditorValue> result;
    switch (column->callbacks.valueType) {
        case HOST_SE_INT: {
            int out = 0;
            if (const void* value = column->callbacks.query(item, &out))
                result.emplace(std::in_place_type<int>, *static_cast<const int*>(value));
            break;
        }
        case HOST_SE_FLOAT: {
            double out = 0.0;
            if (const void* value = column->callbacks.query(item, &out))
                result.emplace(std::in_place_type<double>, *static_cast<const double*>(value));
            break;
        }
        default: {
            std::vector<char> out(kStringValueRoom, '\0');
            if (const void* value = column->callbacks.query(item, out.data())) {
                const char* text = static_cast<const char*>(value);
                // A string in our own buffer may lack its terminator; never read past the buffer.
                const size_t length = text == out.data() ? strnlen(text, out.size()) : std::strlen(text);
                result.emplace(std::in_place_type<std::string>, text, length);
            }
            break;
        }
    }
    return result;
}

// A column without a flags callback is treated as editable. The item is checked before any begin
// or end callback runs.
int SceneEditor::apply(const std::string& itemCategory, const std::string& title, void* item,
                       SceneEditorValue& value) {
    const auto column = findColumn(itemCategory, title);
    if (!column || !column->callbacks.apply) return -1;
    if (column->callbacks.flags && !(column->callbacks.flags(item) & HOST_SE_FLAG_EDIT)) return -1;
    // The lambda captures nothing, so it can be passed where a plain function pointer is expected.
    // It therefore reaches the counter through bound<SceneEditor>() rather than through this.
    auto notify = [] {
        guardedVoid([] {
            if (SceneEditor* editor = bound<SceneEditor>()) editor->countNotify();
        });
    };
    auto run = [&](void* slot) {
        HostSEValuePair pair{item, slot};
        if (column->beginProcess) column->beginProcess();
        const int changed = column->callbacks.apply(1, &pair, notify);
        if (column->endProcess) column->endProcess();
        return changed;
    };
    switch (column->callbacks.valueType) {
        case HOST_SE_INT: {
            int* number = std::get_if<int>(&value);
            return number ? run(number) : -1;
        }
        case HOST_SE_FLOAT: {
            double* real = std::get_if<double>(&value);
            return real ? run(real) : -1;
        }
        default: {
            std::string* text = std::get_if<std::string>(&value);
            // A string needs room for its terminator in the 1024-byte slot. 1023 bytes fits, while
            // 1024 gives -1 without calling apply.
            if (!text || text->size() >= kStringValueRoom) return -1;
            std::vector<char> slot(kStringValueRoom, '\0');
            std::memcpy(slot.data(), text->data(), text->size());
            const int changed = run(slot.data());
            // The terminator is forced so that copying the text back stops inside the slot even if
            // apply filled all 1024 bytes.
            slot.back() = '\0';
            *text = slot.data();
            return changed;
        }
    }
}

int SceneEditor::notifyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifies_;
}

void SceneEditor::countNotify() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notifies_;
}

namespace {

// With no SceneEditor bound this returns 0, the same as a rejected bank.
int registerBank(const HostSEBank* bank) {
    return guarded(0, [bank] {
        SceneEditor* editor = bound<SceneEditor>();
        return editor ? editor->registerBank(bank) : 0;
    });
}

void unregisterBank(uint32_t bankID) {
    guardedVoid([bankID] {
        if (SceneEditor* editor = bound<SceneEditor>()) editor->unregisterBank(bankID);
    });
}

const HostSceneEditor kSceneEditorFuncs = {registerBank, unregisterBank};

}  // namespace

const HostSceneEditor& SceneEditor::table() { return kSceneEditorFuncs; }

}  // namespace vhost
