// Runs the reader over the public toml-test conformance files of TOML 1.1: every valid document
// must parse to its expected value and every invalid one must be refused.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// RFC 3339 texts compared as values: "T" or a blank between date and time, upper or lower case
// letters, and trailing zeros of the fraction do not matter.
std::string normalized_datetime(std::string text) {
  for (char& c : text) {
    if (c == 't' || c == ' ') c = 'T';
    if (c == 'z') c = 'Z';
  }
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return text;
  std::size_t end = dot + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  std::size_t keep = end;
  while (keep > dot + 1 && text[keep - 1] == '0') --keep;
  if (keep == dot + 1) keep = dot;
  return text.substr(0, keep) + text.substr(end);
}

bool is_tagged_value(const json& expected) {
  return expected.is_object() && expected.size() == 2 && expected.contains("type") && expected.contains("value") &&
         expected["type"].is_string() && expected["value"].is_string();
}

std::string scalar_mismatch(TomlItem item, const json& expected) {
  const std::string type = expected["type"];
  const std::string value = expected["value"];
  const auto wrong = [&] { return "expected " + type + " " + value; };
  if (type == "string") {
    const std::string* s = item.as_string();
    return s && *s == value ? "" : wrong();
  }
  if (type == "integer") {
    const auto i = item.as_integer();
    return i && *i == std::stoll(value) ? "" : wrong();
  }
  if (type == "float") {
    const auto f = item.as_float();
    if (!f) return wrong();
    if (value == "nan" || value == "+nan" || value == "-nan") return std::isnan(*f) ? "" : wrong();
    const double want = value == "inf" || value == "+inf" ? INFINITY : value == "-inf" ? -INFINITY : std::strtod(value.c_str(), nullptr);
    return *f == want && std::signbit(*f) == std::signbit(want) ? "" : wrong();
  }
  if (type == "bool") {
    const auto b = item.as_bool();
    return b && *b == (value == "true") ? "" : wrong();
  }
  const TomlType want = type == "datetime"         ? TomlType::OffsetDateTime
                        : type == "datetime-local" ? TomlType::LocalDateTime
                        : type == "date-local"     ? TomlType::LocalDate
                                                   : TomlType::LocalTime;
  const TomlDateTime* dt = item.as_datetime();
  if (!dt || item.type() != want) return wrong();
  return normalized_datetime(to_string(*dt)) == normalized_datetime(value) ? "" : wrong() + ", got " + to_string(*dt);
}

// Empty when the item holds the expected value; otherwise where and how they differ.
std::string mismatch(TomlItem item, const json& expected, const std::string& where) {
  if (is_tagged_value(expected)) {
    const std::string problem = scalar_mismatch(item, expected);
    return problem.empty() ? "" : where + ": " + problem;
  }
  if (expected.is_object()) {
    if (!item.is_table_like()) return where + ": expected a table";
    if (item.size() != expected.size()) return where + ": expected " + std::to_string(expected.size()) + " keys";
    for (const auto& [key, value] : expected.items()) {
      const auto child = item.find(key);
      if (!child) return where + ": missing key " + key;
      std::string problem = mismatch(*child, value, where + "." + key);
      if (!problem.empty()) return problem;
    }
    return "";
  }
  if (expected.is_array()) {
    if (!item.is_array() && !item.is_array_of_tables()) return where + ": expected an array";
    if (item.size() != expected.size()) return where + ": expected " + std::to_string(expected.size()) + " elements";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string problem = mismatch(item.element(i), expected[i], where + "[" + std::to_string(i) + "]");
      if (!problem.empty()) return problem;
    }
    return "";
  }
  return where + ": unexpected JSON";
}

TEST(TomlConformance, EveryTomlOneOneFileParsesOrIsRefusedAsExpected) {
  const char* dir_env = std::getenv("TAMARACK_TOML_TEST_DIR");
  if (dir_env == nullptr || *dir_env == '\0') GTEST_SKIP() << "TAMARACK_TOML_TEST_DIR is not set";
  const fs::path root = fs::path(dir_env) / "tests";
  std::ifstream list(root / "files-toml-1.1.0");
  ASSERT_TRUE(list) << "no file list in " << root;

  int valid_passed = 0, valid_total = 0, invalid_passed = 0, invalid_total = 0;
  std::string name;
  while (std::getline(list, name)) {
    if (!name.ends_with(".toml")) continue;
    const std::string text = read_all(root / name);
    auto document = parse_toml(text);
    if (name.starts_with("valid/")) {
      ++valid_total;
      if (!document) {
        ADD_FAILURE() << name << ": refused: " << document.error().text();
        continue;
      }
      const fs::path expected_path = (root / name).replace_extension(".json");
      const json expected = json::parse(read_all(expected_path));
      const std::string problem = mismatch(document->root(), expected, "root");
      if (problem.empty()) {
        ++valid_passed;
      } else {
        ADD_FAILURE() << name << ": " << problem;
      }
    } else {
      ++invalid_total;
      if (document) {
        ADD_FAILURE() << name << ": accepted";
      } else {
        ++invalid_passed;
      }
    }
  }
  std::cout << "toml-test 1.1.0: valid " << valid_passed << "/" << valid_total << ", invalid " << invalid_passed
            << "/" << invalid_total << "\n";
  EXPECT_GT(valid_total, 0);
  EXPECT_GT(invalid_total, 0);
}

}  // namespace
}  // namespace tamarack::conf
