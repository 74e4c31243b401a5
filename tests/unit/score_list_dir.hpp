// A scratch directory that holds the door's score list: what the tests of the list and of the
// callers' record share.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "bulletin/bltsubs.hpp"
#include "door/caller.hpp"
#include "remote_caller.hpp"

class ScoreListDirectory : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    Caller.ProgramName = "tarnlx";
    Caller.ProgramTitle = "Lexigrid ";
  }
  static std::string Bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A list of ten callers A to J scoring 1000 down to 100.
  static void PutTenCallers() {
    std::string text = "tarnlx.BLT\r\n";
    for (int i = 0; i < 10; ++i)
      text += " " + std::to_string(1000 - 100 * i) + " ," + std::string(1, char('A' + i)) + "\r\n";
    std::ofstream("tarnlx.BUL", std::ios::binary) << text;
  }
  static std::string Ranking() {
    ScoreList list = LoadScoreList();
    std::string s;
    for (int i = 0; i < 10; ++i) s += list.Names[i] + "=" + std::to_string(list.Scores[i]) + " ";
    return s;
  }
};
