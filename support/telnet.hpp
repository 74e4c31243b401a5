// Telnet on a connection the host hands over as the caller's own: the protocol is taken out of
// what the caller sends, and byte 255 is doubled in what the door sends. The host has already
// negotiated; the door starts nothing and only answers what the caller asks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TelnetState {
  enum Step : uint8_t { Data, Command, Option, Sub, SubCommand };
  Step At = Data;
  uint8_t Verb = 0;                   // WILL, WONT, DO or DONT waiting for its option byte
  std::array<bool, 256> Us{}, Him{};  // options on at the door's side and at the caller's
};

// Takes the telnet commands and sub-negotiations out of bytes received (a sequence may be split
// across calls): the caller's data is appended to `data`, the door's answers to `replies`. A
// sub-negotiation is never read, only skipped, however long, up to its IAC SE (or a command that
// cuts it short); nothing of it is kept.
void TelnetFilterInput(TelnetState& t, std::string_view received, std::string& data,
                       std::string& replies);
// Byte 255 of the door's output as the two bytes 255 255.
std::string TelnetEscapeOutput(std::string_view sent);
