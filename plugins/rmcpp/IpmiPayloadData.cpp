/*
 * Default accessors for a raw payload: a fixed FFh completion code, with all the held bytes as
 * data.
 */
#include "IpmiPayloadData.h"

namespace RmcppTransportPlugin {

unsigned char IpmiPayloadData::completionCode() const { return 0xFF; }

int IpmiPayloadData::dataLength() const { return static_cast<int>(bytes.size()); }

const unsigned char* IpmiPayloadData::data() const { return bytes.empty() ? nullptr : bytes.data(); }

}  // namespace RmcppTransportPlugin
