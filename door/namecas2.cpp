#include "door/namecas2.hpp"

#include <algorithm>
#include <cctype>

#include "support/dos.hpp"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void ProperCaseName(std::string& name) {
  CapitalizeWords(name);
  bool suffix = EndsWith(name, " Ii") || EndsWith(name, " Iii") || EndsWith(name, " Iv");
  if (!suffix || std::count(name.begin(), name.end(), ' ') < 2) return;
  for (size_t i = name.rfind(' ') + 1; i < name.size(); ++i)
    name[i] = char(std::toupper(uint8_t(name[i])));
}
