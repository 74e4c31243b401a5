// Writing the drop file back for the BBS at the end of the run.
#pragma once

void WriteDoorSys();
void WriteUserInfoDat();
