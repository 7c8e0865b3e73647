#pragma once
#include <QString>

// "1 строка", "3 строки", "5 строк": the count with the noun in the form Russian gives it, as
// readers hear the lists' counts and the commands' ends.
QString LineCount(long long count);
