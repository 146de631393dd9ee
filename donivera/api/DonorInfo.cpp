// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/DonorInfo.h"

namespace donivera {

DonorInfo::DonorInfo() = default;
DonorInfo::~DonorInfo() = default;

} // namespace donivera
