#include "check/print_check.hpp"

namespace korvane {

PrintCheck::PrintCheck(QWidget* innerArea, Dialogs& dialogs) : innerArea_(innerArea), dialogs_(dialogs) {}

void PrintCheck::onOpen() {}
void PrintCheck::onSave() {}
void PrintCheck::analyse() {}

}  // namespace korvane
