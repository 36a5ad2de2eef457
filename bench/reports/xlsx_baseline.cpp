// The baseline of the receipts workbook benchmark: libxlsxwriter writing the same cells as
// Receipts.xlsx (per-donor layout), read from a TSV, with no formats and no column widths.
// Usage: xlsx_baseline CELLS.tsv OUT.xlsx [--constant-memory]
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // The flag is honoured only as the third argument with exactly four arguments; any other count
    // prints the usage and exits with 2.
    const bool streamed = argc == 4 && std::strcmp(argv[3], "--constant-memory") == 0;
    if (argc != 3 && !streamed) {
        std::fprintf(stderr, "usage: xlsx_baseline CELLS.tsv OUT.xlsx [--constant-memory]\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "r");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    lxw_workbook_options options{};
    options.constant_memory = streamed ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(argv[2], &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Receipts");
    const char* header[] = {"Receipt No.", "Date", "Description", "Amount"};
    for (int c = 0; c < 4; ++c) {
        worksheet_write_string(sheet, 0, c, header[c], nullptr);
    }
    char line[1024];
    lxw_row_t row = 1;
    while (std::fgets(line, sizeof line, in)) {
        // strcspn returns the full length when there is no newline, so a last line without one is
        // left intact.
        line[std::strcspn(line, "\n")] = '\0';
        char* fields[4] = {};
        char* cursor = line;
        // Splits on tabs. When a line has fewer than three tabs, the remaining fields all point at
        // the last piece: "5\t2025" fills fields 1 to 3 with "2025".
        for (int c = 0; c < 4; ++c) {
            fields[c] = cursor;
            char* tab = std::strchr(cursor, '\t');
            if (tab) {
                *tab = '\0';
                cursor = tab + 1;
            }
        }
        // strtod turns the receipt number into the double that worksheet_write_number takes.
        worksheet_write_number(sheet, row, 0, std::strtod(fields[0], nullptr), nullptr);
        worksheet_write_string(sheet, row, 1, fields[1], nullptr);
        if (*fields[2]) {
            worksheet_write_string(sheet, row, 2, fields[2], nullptr);
        }
        worksheet_write_string(sheet, row, 3, fields[3], nullptr);
        ++row;
    }
    std::fclose(in);
    // workbook_close writes the file, and its status decides the exit code.
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
