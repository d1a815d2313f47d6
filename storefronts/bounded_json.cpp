#include "storefronts/bounded_json.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// Builds the value from the parser's events and refuses the first container past the cap, which
// stops the parser at once. The open containers are the path from the root to the value being
// read: each is the last element of its parent until it closes, so the pointers stay valid.
class DepthLimitedBuilder final : public nlohmann::json_sax<json> {
public:
    DepthLimitedBuilder(json& root, size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() override { return add(nullptr) != nullptr; }
    bool boolean(bool value) override { return add(value) != nullptr; }
    bool number_integer(number_integer_t value) override { return add(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return add(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return add(value) != nullptr; }
    bool string(string_t& value) override { return add(std::move(value)) != nullptr; }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

private:
    json* add(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& member = parent[key_];  // a repeated name: the last value wins
        member = std::move(value);
        return &member;
    }

    bool open(json container) {
        if (open_.size() >= maxDepth_) return false;
        open_.push_back(add(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    const size_t maxDepth_;
    std::vector<json*> open_;
    std::string key_;
};

}  // namespace

std::optional<json> parseJsonWithin(const std::string& text, size_t maxDepth) {
    json value;
    DepthLimitedBuilder builder(value, maxDepth);
    try {
        if (!json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false)) {
            return std::nullopt;
        }
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return value;
}

}  // namespace qn::storefronts
