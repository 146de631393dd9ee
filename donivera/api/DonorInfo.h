// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera {

/// The donor data of a tax certificate request (`DonorAPI::requestCertificate`). The field names
/// are the JSON keys the server receives, in this order, spellings included; every field starts
/// empty and the host sets the ones it has.
///
/// @par Thread safety
/// A plain record: fill it on one thread, then hand it over; it is only read after that.
class DonorInfo {
public:
  /// Every field empty.
  DonorInfo();
  virtual ~DonorInfo();

  /// The donation the certificate is for.
  std::string donation_id;
  /// The donor's first name.
  std::string donor_name;
  /// The donor's last name.
  std::string donor_lastname;
  /// The donor's e-mail address.
  std::string donor_email;
  /// The number of the donor's identity or tax document.
  std::string donor_documentNumber;
  /// The kind of street of the address ("street", "avenue", ...).
  std::string donor_directionType;
  /// The street name.
  std::string donor_directionName;
  /// The house number.
  std::string donor_directionNumber;
  /// The staircase.
  std::string donor_stairs;
  /// The floor.
  std::string donor_floor;
  /// The door.
  std::string donor_door;
  /// The donor's phone number.
  std::string donor_phone;
  /// The postal code.
  std::string donor_postalCode;
  /// The city.
  std::string donor_city;
  /// The province.
  std::string donor_province;
  /// The country.
  std::string donor_country;
  /// The company name, for a company donor; empty for a person.
  std::string donor_companyName;
};

} // namespace donivera
