#pragma once
// What the program offers only to tests that drive it from outside, turned
// on by SONOLITH_TEST_DUMP=<folder> (otherwise every call does nothing):
//   <folder>/events  one line per event, appended (thread-safe):
//                    "scan N", "refused PATH", "copy W REV", "copy-writing W REV",
//                    "copy-failed W REV", "removed W", "save-begin", "save-end OK",
//                    "status TEXT" (each message the status bar shows)
//   <folder>/screen  both windows as they are shown, replaced atomically
//                    after every command and message that changed them:
//                      seq N
//                      rev R1 R2
//                      asks 0|1          (Save goes to Save As)
//                      name HEX          (the document's name, bytes in hex)
//                      source HEX
//                      window W modified M bits B channels C rate R length L sel S E channel K
//                      (Window2's line)
//                      data
//                      Window1's samples, then Window2's
// SONOLITH_TEST_RECOVERY_STALL_MS=<ms> makes the recovery writer pause
// halfway through each copy (a write in progress, for a kill).
// SONOLITH_TEST_RECOVERY_DELAY_MS=<ms> puts the timed copy <ms> after a
// change (idle or not), so that meanwhile only the copies written at once
// (before a plug-in runs, before a recording starts) reach the disk.
#include <string>

namespace sl {
class DocumentPair;
class DocumentFile;

namespace testhooks {
bool On();
void Event(const std::string& line);
void DumpScreen(const DocumentPair& pair, const DocumentFile& file);
int RecoveryStallMs();
int RecoveryDelayMs();  // 0: unset
}  // namespace testhooks
}  // namespace sl
