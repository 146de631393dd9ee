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
  DonorInfo();
  virtual ~DonorInfo();

  std::string donation_id;
  std::string donor_name;
  std::string donor_lastname;
  std::string donor_email;
  std::string donor_documentNumber;
  std::string donor_directionType;
  std::string donor_directionName;
  std::string donor_directionNumber;
  std::string donor_stairs;
  std::string donor_floor;
  std::string donor_door;
  std::string donor_phone;
  std::string donor_postalCode;
  std::string donor_city;
  std::string donor_province;
  std::string donor_country;
  std::string donor_companyName;
};

} // namespace donivera
