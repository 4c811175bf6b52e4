// A second process for the daemon tests: sends one command to port 0 through the driver stand-in (KEST_DRIVER
// decides where) and prints the status and the first reply bytes.
//   driver_probe OPCODE P1 P2 LENGTH [DATA BYTE...]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/driver/driver.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  auto num = [](const char* s) { return static_cast<uint8_t>(std::strtoul(s, nullptr, 0)); };
  const size_t length = std::strtoul(argv[4], nullptr, 0);
  kest::IOCTL_PACKET pkt(length);
  for (int i = 5; i < argc && static_cast<size_t>(i - 5) < length; ++i)
    pkt.data()[static_cast<size_t>(i - 5)] = num(argv[i]);
  pkt.prepare(num(argv[1]), {num(argv[2]), num(argv[3]), 0, 0, 0, 0});
  HANDLE h = CreateFileA("\\\\.\\scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("no port\n");
    return 1;
  }
  DWORD returned = 0;
  if (!DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), static_cast<DWORD>(pkt.size()), pkt.bytes().data(),
                       static_cast<DWORD>(pkt.size()), &returned, nullptr)) {
    std::printf("driver error %u\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  std::printf("status=%u data=", pkt.status());
  for (size_t i = 0; i < length && i < 16; ++i) std::printf("%02x", pkt.data()[i]);
  std::printf("\n");
  CloseHandle(h);
  return 0;
}
