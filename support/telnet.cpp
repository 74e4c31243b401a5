#include "support/telnet.hpp"

namespace {

constexpr uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr uint8_t Binary = 0, Echo = 1, SuppressGoAhead = 3;

// What the door does at its side: it sends 8-bit data, echoes typed keys, never sends GA.
bool DoorDoes(uint8_t option) {
  return option == Binary || option == Echo || option == SuppressGoAhead;
}
// What the door lets the caller's side do: 8-bit data, no GA.
bool DoorAllows(uint8_t option) {
  return option == Binary || option == SuppressGoAhead;
}

void Reply(std::string& replies, uint8_t verb, uint8_t option) {
  replies += char(Iac);
  replies += char(verb);
  replies += char(option);
}

// One request with its option. A request for what the option already is gets no answer, and one
// to turn on an option the door does not do gets a refusal that changes nothing, so two sides
// that keep these rules never loop.
void Negotiate(TelnetState& t, uint8_t verb, uint8_t option, std::string& replies) {
  bool& us = t.Us[option];
  bool& him = t.Him[option];
  if (verb == Do && !us) {
    us = DoorDoes(option);
    Reply(replies, us ? Will : Wont, option);
  } else if (verb == Dont && us) {
    us = false;
    Reply(replies, Wont, option);
  } else if (verb == Will && !him) {
    him = DoorAllows(option);
    Reply(replies, him ? Do : Dont, option);
  } else if (verb == Wont && him) {
    him = false;
    Reply(replies, Dont, option);
  }
}

// The byte after an IAC outside a sub-negotiation.
void TakeCommand(TelnetState& t, uint8_t b, std::string& data) {
  if (b == Iac) {
    data += char(Iac);
    t.At = TelnetState::Data;
  } else if (b >= Will && b <= Dont) {
    t.Verb = b;
    t.At = TelnetState::Option;
  } else if (b == Sb) {
    t.At = TelnetState::Sub;
  } else {
    t.At = TelnetState::Data;  // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE: nothing to do
  }
}

void TakeByte(TelnetState& t, uint8_t b, std::string& data, std::string& replies) {
  switch (t.At) {
    case TelnetState::Data:
      if (b == Iac)
        t.At = TelnetState::Command;
      else
        data += char(b);
      break;
    case TelnetState::Command:
      TakeCommand(t, b, data);
      break;
    case TelnetState::Option:
      Negotiate(t, t.Verb, b, replies);
      t.At = TelnetState::Data;
      break;
    case TelnetState::Sub:
      if (b == Iac) t.At = TelnetState::SubCommand;  // any other byte is the body's: dropped
      break;
    case TelnetState::SubCommand:
      if (b == Se) {
        t.At = TelnetState::Data;
      } else if (b == Iac) {
        t.At = TelnetState::Sub;  // a 255 inside the sub-negotiation
      } else {
        // A command without IAC SE: the sub-negotiation was cut short, the command stands.
        TakeCommand(t, b, data);
      }
      break;
  }
}

}  // namespace

void TelnetFilterInput(TelnetState& t, std::string_view received, std::string& data,
                       std::string& replies) {
  for (char ch : received) TakeByte(t, uint8_t(ch), data, replies);
}

std::string TelnetEscapeOutput(std::string_view sent) {
  std::string out;
  out.reserve(sent.size());
  for (char ch : sent) {
    out += ch;
    if (uint8_t(ch) == Iac) out += ch;
  }
  return out;
}
