// Writes datagrams that the readers accept into a folder, as a starting corpus for the fuzzer:
// requests built by each fuzz session (a request LAN message reads back as a response), and
// pre-session replies.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "FuzzSessions.h"
#include "PacketCodec.h"

using namespace RmcppTransportPlugin;

namespace {

void writeSeed(const std::string& folder, int& number, const ByteVector& datagram) {
  std::ofstream out(folder + "/seed-" + std::to_string(number++), std::ios::binary);
  out.write(reinterpret_cast<const char*>(datagram.data()), static_cast<std::streamsize>(datagram.size()));
}

IpmiRequest requestWithData(size_t length) {
  IpmiRequest request;
  std::memset(&request, 0, sizeof(request));
  request.netFun = 0x06;
  request.cmd = 0x01;
  request.rsAddr = 0x20;
  for (size_t i = 0; i < length; ++i) request.data[i] = static_cast<uint8_t>(i);
  request.dataLength = static_cast<uint32_t>(length);
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  int number = 0;
  for (auto& session : RmcppFuzz::fuzzSessions().sessions) {
    for (bool sol : {false, true}) {
      session->sendSol = sol;
      for (size_t length : {1, 2, 3, 4, 12, 15, 16, 40}) {
        ByteVector datagram;
        session->buildRequest(datagram, requestWithData(length), true);
        writeSeed(folder, number, datagram);
      }
    }
    session->sendSol = false;
  }
  for (unsigned char type : {PAYLOAD_OPEN_SESSION_RESPONSE, PAYLOAD_RAKP2, PAYLOAD_RAKP4}) {
    ByteVector datagram;
    buildPreSessionPacket(datagram, type, requestWithData(type == PAYLOAD_RAKP2 ? 60 : 36));
    writeSeed(folder, number, datagram);
  }
  std::printf("%d seeds written to %s\n", number, folder.c_str());
  return 0;
}
