// Every imported CSV file goes through CsvReader. Whatever it reads, it reads into whole text:
// no row without cells, and the headings are the first row with text.
#include "csv_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ImportTable table = CsvReader::read(bytes);
        if (table.headings.isEmpty() || (table.encoding != "UTF-8" && table.encoding != "Windows-1252")) {
            std::abort();
        }
        for (const QStringList& row : table.rows) {
            if (row.isEmpty()) {
                std::abort();
            }
        }
    } catch (const ImportFileError&) {
    }
    return 0;
}
