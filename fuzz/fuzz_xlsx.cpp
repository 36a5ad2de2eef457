// Every imported workbook goes through XlsxReader: a zip archive and the XML inside it, both
// from the user's file. It either reads every sheet it names or refuses with ImportFileError.
#include "xlsx_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QStringList sheets = XlsxReader::sheetNames(bytes);
        for (int i = 0; i < sheets.size(); ++i) {
            try {
                const ImportTable table = XlsxReader::read(bytes, i);
                if (table.sheet != sheets[i]) {
                    std::abort();
                }
            } catch (const ImportFileError&) {
            }
        }
    } catch (const ImportFileError&) {
    }
    return 0;
}
