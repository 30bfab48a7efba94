#include "memory_registry.hpp"

namespace tovarin::autostart {

// An open key: it names its path and checks its rights the way the system does
// (KEY_SET_VALUE cannot query, KEY_READ cannot write).
class MemoryRegistry::Key final : public RegistryKey {
public:
    Key(MemoryRegistry& registry, std::string path, Access access)
        : registry_(registry), path_(std::move(path)), access_(access) {}

    webshell::Result<void> set_string(std::string_view name, std::string_view text) override {
        return store(name, Value{Type::String, utf16_text(text)});
    }

    webshell::Result<void> set_binary(std::string_view name, const std::vector<std::uint8_t>& bytes) override {
        return store(name, Value{Type::Binary, bytes});
    }

    webshell::Result<void> delete_value(std::string_view name) override {
        std::lock_guard lock(registry_.mutex_);
        if (auto e = registry_.fault(Op::Delete, path_)) return webshell::fail(*e);
        if (access_ != Access::SetValue) return webshell::fail(std::string(kAccessDenied));
        auto values = registry_.keys_.find(path_);
        if (values == registry_.keys_.end() || values->second.erase(fold(name)) == 0)
            return webshell::fail(std::string(kNotFound));
        return {};
    }

    webshell::Result<std::optional<Value>> query(std::string_view name) override {
        std::lock_guard lock(registry_.mutex_);
        if (auto e = registry_.fault(Op::Query, path_)) return webshell::fail(*e);
        if (access_ != Access::Read) return webshell::fail(std::string(kAccessDenied));
        auto values = registry_.keys_.find(path_);
        if (values == registry_.keys_.end()) return std::optional<Value>();
        auto it = values->second.find(fold(name));
        if (it == values->second.end()) return std::optional<Value>();
        return std::optional<Value>(it->second);
    }

private:
    webshell::Result<void> store(std::string_view name, Value value) {
        std::lock_guard lock(registry_.mutex_);
        if (auto e = registry_.fault(Op::Set, path_)) return webshell::fail(*e);
        if (access_ != Access::SetValue) return webshell::fail(std::string(kAccessDenied));
        auto values = registry_.keys_.find(path_);
        // The system refuses writes to a key deleted while it was open.
        if (values == registry_.keys_.end())
            return webshell::fail("Illegal operation attempted on a registry key that has been marked for deletion.");
        values->second[fold(name)] = std::move(value);
        ++registry_.writes_[path_];
        return {};
    }

    MemoryRegistry& registry_;
    std::string path_;
    Access access_;
};

MemoryRegistry::MemoryRegistry() { keys_[fold(kRunKey)]; }

std::string MemoryRegistry::fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> MemoryRegistry::fault(Op op, const std::string& path) const {
    auto it = op_faults_.find(std::make_tuple(op, path));
    if (it == op_faults_.end()) return std::nullopt;
    return it->second;
}

void MemoryRegistry::create_key(std::string_view path) {
    std::lock_guard lock(mutex_);
    keys_[fold(path)];
}

void MemoryRegistry::remove_key(std::string_view path) {
    std::lock_guard lock(mutex_);
    keys_.erase(fold(path));
}

bool MemoryRegistry::has_key(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return keys_.contains(fold(path));
}

void MemoryRegistry::put(std::string_view path, std::string_view name, RegistryKey::Value value) {
    std::lock_guard lock(mutex_);
    keys_[fold(path)][fold(name)] = std::move(value);
}

std::optional<RegistryKey::Value> MemoryRegistry::get(std::string_view path, std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto key = keys_.find(fold(path));
    if (key == keys_.end()) return std::nullopt;
    auto it = key->second.find(fold(name));
    if (it == key->second.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryRegistry::get_text(std::string_view path, std::string_view name) const {
    auto value = get(path, name);
    using Type = RegistryKey::Type;
    if (!value || !(value->type == Type::String || value->type == Type::ExpandString || value->type == Type::MultiString))
        return std::nullopt;
    return utf8_text(value->data);
}

std::size_t MemoryRegistry::writes(std::string_view path) const {
    std::lock_guard lock(mutex_);
    auto it = writes_.find(fold(path));
    return it == writes_.end() ? 0 : it->second;
}

void MemoryRegistry::fail_open(std::string_view path, Access access, std::string text) {
    std::lock_guard lock(mutex_);
    open_faults_[std::make_tuple(fold(path), access)] = std::move(text);
}

void MemoryRegistry::fail(Op op, std::string_view path, std::string text) {
    std::lock_guard lock(mutex_);
    op_faults_[std::make_tuple(op, fold(path))] = std::move(text);
}

void MemoryRegistry::clear_faults() {
    std::lock_guard lock(mutex_);
    open_faults_.clear();
    op_faults_.clear();
}

webshell::Result<std::unique_ptr<RegistryKey>> MemoryRegistry::open_current_user(std::string_view path, Access access) {
    std::lock_guard lock(mutex_);
    std::string folded = fold(path);
    if (auto it = open_faults_.find(std::make_tuple(folded, access)); it != open_faults_.end())
        return webshell::fail(it->second);
    if (!keys_.contains(folded)) return webshell::fail(std::string(kNotFound));
    return std::unique_ptr<RegistryKey>(std::make_unique<Key>(*this, std::move(folded), access));
}

std::vector<std::uint8_t> MemoryRegistry::utf16_text(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    auto put_unit = [&out](std::uint16_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xff));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1f) : extra == 2 ? (b & 0x0f) : (b & 0x07);
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (!ok || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            put_unit(0xfffd);
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put_unit(static_cast<std::uint16_t>(0xd800 + (cp >> 10)));
            put_unit(static_cast<std::uint16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            put_unit(static_cast<std::uint16_t>(cp));
        }
    }
    put_unit(0);
    return out;
}

std::string MemoryRegistry::utf8_text(const std::vector<std::uint8_t>& utf16) {
    std::string out;
    auto append = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    };
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        char32_t u = static_cast<char32_t>(utf16[i] | (utf16[i + 1] << 8));
        if (u == 0) break;
        if (u >= 0xd800 && u <= 0xdbff && i + 3 < utf16.size()) {
            char32_t low = static_cast<char32_t>(utf16[i + 2] | (utf16[i + 3] << 8));
            if (low >= 0xdc00 && low <= 0xdfff) {
                append(0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }
        append((u >= 0xd800 && u <= 0xdfff) ? 0xfffd : u);
    }
    return out;
}

}  // namespace tovarin::autostart
