// SHA-256 of a byte string as lower-case hex, for comparing decodes with the
// digests of the conformance manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

std::string Sha256Hex(const std::vector<uint8_t>& data);

}  // namespace testing_support
