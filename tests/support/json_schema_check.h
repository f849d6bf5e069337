// The keywords of JSON Schema 2020-12 that the documented schemas (docs/*.schema.json) use, checked the way the
// standard defines them: enough to test that a program's JSON output is what its schema says.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace kvtest {

class TSchemaCheck {
  public:
    using TJson = nlohmann::ordered_json;

    explicit TSchemaCheck(TJson schema) : schema_(std::move(schema)) {}

    std::vector<std::string> Problems(const TJson& value) {
        problems_.clear();
        Check(schema_, value, "");
        return problems_;
    }

  private:
    void Check(const TJson& schema, const TJson& value, const std::string& path) {
        if (schema.contains("$ref")) {
            const std::string reference = schema["$ref"];
            ASSERT_EQ(reference.rfind("#/", 0), 0u) << reference;
            Check(schema_.at(TJson::json_pointer(reference.substr(1))), value, path);
        }
        if (schema.contains("type") && !HasType(value, schema["type"])) {
            problems_.push_back(path + ": not of type " + schema["type"].dump());
            return;
        }
        if (schema.contains("const") && value != schema["const"]) {
            problems_.push_back(path + ": not " + schema["const"].dump());
        }
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
            problems_.push_back(path + ": not in the enumeration");
        }
        if (value.is_number()) {
            if (schema.contains("minimum") && value.get<double>() < schema["minimum"].get<double>()) {
                problems_.push_back(path + ": below the minimum");
            }
            if (schema.contains("maximum") && value.get<double>() > schema["maximum"].get<double>()) {
                problems_.push_back(path + ": above the maximum");
            }
        }
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            // Characters, not bytes: every byte but a continuation byte starts one.
            const auto characters = std::count_if(text.begin(), text.end(),
                                                  [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; });
            if (schema.contains("maxLength") && characters > schema["maxLength"].get<long>()) {
                problems_.push_back(path + ": longer than maxLength");
            }
            if (schema.contains("pattern") &&
                !std::regex_search(text, std::regex(schema["pattern"].get<std::string>()))) {
                problems_.push_back(path + ": does not match the pattern");
            }
        }
        if (value.is_array()) {
            if (schema.contains("minItems") && value.size() < schema["minItems"].get<size_t>()) {
                problems_.push_back(path + ": fewer than minItems");
            }
            if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<size_t>()) {
                problems_.push_back(path + ": more than maxItems");
            }
            if (schema.contains("items")) {
                for (size_t index = 0; index < value.size(); ++index) {
                    Check(schema["items"], value[index], path + "/" + std::to_string(index));
                }
            }
        }
        // The combinations the schema uses: exactly one of, at least one of, and none of some subschemas.
        const auto valid = [&](const TJson& subschema) {
            TSchemaCheck sub(schema_);
            sub.Check(subschema, value, path);
            return sub.problems_.empty();
        };
        if (schema.contains("oneOf") && std::count_if(schema["oneOf"].begin(), schema["oneOf"].end(), valid) != 1) {
            problems_.push_back(path + ": not exactly one of oneOf");
        }
        if (schema.contains("anyOf") && std::none_of(schema["anyOf"].begin(), schema["anyOf"].end(), valid)) {
            problems_.push_back(path + ": none of anyOf");
        }
        if (schema.contains("not") && valid(schema["not"])) {
            problems_.push_back(path + ": matches not");
        }
        if (value.is_object()) {
            for (const TJson& required : schema.value("required", TJson::array())) {
                if (!value.contains(required.get<std::string>())) {
                    problems_.push_back(path + ": lacks required " + required.get<std::string>());
                }
            }
            const TJson properties = schema.value("properties", TJson::object());
            // Properties not listed: allowed (true, the default), refused (false) or each checked by a schema.
            const TJson others = schema.value("additionalProperties", TJson(true));
            for (const auto& [key, item] : value.items()) {
                if (properties.contains(key)) {
                    Check(properties[key], item, path + "/" + key);
                } else if (others == false) {
                    problems_.push_back(path + "/" + key + ": not allowed");
                } else if (others.is_object()) {
                    Check(others, item, path + "/" + key);
                }
            }
        }
    }

    static bool HasType(const TJson& value, const TJson& types) {
        if (types.is_array()) {  // any of them
            return std::any_of(types.begin(), types.end(), [&](const TJson& type) { return HasType(value, type); });
        }
        const auto& type = types.get_ref<const std::string&>();
        if (type == "integer") {
            return value.is_number_integer() ||
                   (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
        }
        return (type == "number" && value.is_number()) || (type == "string" && value.is_string()) ||
               (type == "boolean" && value.is_boolean()) || (type == "array" && value.is_array()) ||
               (type == "object" && value.is_object()) || (type == "null" && value.is_null());
    }

    TJson schema_;
    std::vector<std::string> problems_;
};

}  // namespace kvtest
