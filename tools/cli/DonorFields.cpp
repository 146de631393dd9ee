// SPDX-License-Identifier: Apache-2.0
#include "DonorFields.h"

#include "SmallFile.h"

#include <CLI/CLI.hpp>
#include <array>
#include <nlohmann/json.hpp>

namespace donivera::cli {

namespace {

// Gathers the donor's data for a certificate from command-line flags and an optional JSON file.
// One table ties each flag to its JSON member and its place in DonorInfo, and the parser options,
// the file reader and the error wording all draw on it. addOptions must run before parsing, which
// fills fromFile_ and flags_; donor() then merges the two.
struct Field {
  const char* flag;
  const char* member;
  std::string DonorInfo::*value;
  bool required = false;
};

constexpr std::array<Field, 17> kFields = {{
    {"--donation", "donation_id", &DonorInfo::donation_id, true},
    {"--name", "donor_name", &DonorInfo::donor_name, true},
    {"--lastname", "donor_lastname", &DonorInfo::donor_lastname, true},
    {"--email", "donor_email", &DonorInfo::donor_email, true},
    {"--document-number", "donor_documentNumber", &DonorInfo::donor_documentNumber, true},
    {"--direction-type", "donor_directionType", &DonorInfo::donor_directionType},
    {"--direction-name", "donor_directionName", &DonorInfo::donor_directionName},
    {"--direction-number", "donor_directionNumber", &DonorInfo::donor_directionNumber},
    {"--stairs", "donor_stairs", &DonorInfo::donor_stairs},
    {"--floor", "donor_floor", &DonorInfo::donor_floor},
    {"--door", "donor_door", &DonorInfo::donor_door},
    {"--phone", "donor_phone", &DonorInfo::donor_phone},
    {"--postal-code", "donor_postalCode", &DonorInfo::donor_postalCode},
    {"--city", "donor_city", &DonorInfo::donor_city},
    {"--province", "donor_province", &DonorInfo::donor_province},
    {"--country", "donor_country", &DonorInfo::donor_country},
    {"--company-name", "donor_companyName", &DonorInfo::donor_companyName},
}};

// The pointer leads into the static table and stays valid; an unknown name gives null.
const Field* byMember(const std::string& member) {
  for (const auto& field : kFields) {
    if (member == field.member) {
      return &field;
    }
  }
  return nullptr;
}

} // namespace

void DonorFields::addOptions(CLI::App& command) {
  command
      .add_option("--from", fromFile_,
                  "JSON file with the donor's data (donor_name, ...); - reads standard input")
      ->type_name("FILE.json");
  for (const auto& field : kFields) {
    std::string member = field.member;
    // Not required by the parser: --from may hold them.
    std::string description = std::string(field.required ? "REQUIRED here or in --from: " : "") +
                              "the certificate's " + field.member;
    // The callback stores into this object while the command line is parsed, so the object must
    // still exist then. The member name is captured by copy because the local string ends with
    // each turn of the loop.
    command
        .add_option_function<std::string>(
            field.flag, [this, member](const std::string& value) { flags_[member] = value; },
            description)
        ->type_name("TEXT");
  }
}

std::string DonorFields::optionFor(const std::string& member) {
  const Field* field = byMember(member);
  // A name outside the table comes back unchanged, so the caller still has something to print.
  return field != nullptr ? field->flag : member;
}

void DonorFields::applyJson(const std::string& text, DonorInfo& donor) {
  // With exceptions turned off, bad JSON yields a discarded value, which the next check turns into
  // a usage error.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    // The messages in this function lack a subject on purpose: donor() puts "the donor file" and
    // the path in front.
    throw UsageError("is not a JSON object");
  }
  for (const auto& [member, value] : json.items()) {
    const Field* field = byMember(member);
    if (field == nullptr) {
      throw UsageError("has an unknown member \"" + member + "\"");
    }
    if (!value.is_string()) {
      throw UsageError("member \"" + member + "\" is not a text");
    }
    donor.*(field->value) = value.get<std::string>();
  }
}

DonorInfo DonorFields::donor() const {
  DonorInfo donor;
  if (!fromFile_.empty()) {
    try {
      applyJson(SmallFile::read(fromFile_, true), donor);
    } catch (const UsageError& e) {
      throw UsageError("the donor file " + fromFile_ + " " + e.what());
    }
  }
  // Flags are applied after the file and so win: with "Madrid" in the file and --city Toledo the
  // result is Toledo.
  for (const auto& [member, value] : flags_) {
    // No null check is needed, because the keys of flags_ come from the table itself.
    donor.*(byMember(member)->value) = value;
  }
  return donor;
}

} // namespace donivera::cli
