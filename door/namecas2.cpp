/*
 * Recases a name in place, then restores capitals to a closing Roman numeral.
 */
#include "door/namecas2.hpp"

#include <algorithm>

#include "support/text.hpp"

void ProperCaseName(std::string& name) {
  CapitalizeWords(name);
  std::string_view n = name;
  bool suffix = n.ends_with(" Ii") || n.ends_with(" Iii") || n.ends_with(" Iv");
  // With a single blank the last word counts as the surname, so "John Iv" is left alone.
  if (!suffix || std::count(name.begin(), name.end(), ' ') < 2) return;
  size_t suffixAt = name.rfind(' ') + 1;
  name.replace(suffixAt, std::string::npos, UpperCase(name.substr(suffixAt)));
}
