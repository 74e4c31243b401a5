// Writing the drop file back for the BBS at the end of the run.
#pragma once

// Writes the drop file back as its row of the table of formats says: the text formats from
// their line tables, the PCBoard ones as the records read with the door's fields replaced. A
// format that is never written back writes nothing; a run that read no drop file shows "Error
// writing System File!!".
void WriteDropFileBack();
