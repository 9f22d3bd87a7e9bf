// What an Authenticode signature says about who signed an executable and
// when, read from its certificate table. It decides nothing about trust:
// no chain is built and no digest is checked (osslsigncode and Windows do
// that); it names what a user would look up.
#pragma once

#include <string>

#include "bytes.h"

namespace veltrix::packer {

struct SignatureFacts {
    bool present = false;   ///< the image has a certificate table
    std::string signer;     ///< the signing certificate's subject ("CN=..., O=..."), or empty
    std::string timestamp;  ///< the countersignature's time ("2026-12-18 07:00:00 UTC"), or empty
    std::string problem;    ///< why the table could not be read, or empty
};

/// Reads the first signature of a certificate table (the bytes the
/// security directory names).
SignatureFacts ReadSignature(ByteView table);

}  // namespace veltrix::packer
