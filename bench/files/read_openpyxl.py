#!/usr/bin/python3
# Reads every cell of the first sheet with openpyxl (read-only mode) and prints
# the seconds it took and the number of cells, for the side-by-side figure.
import sys, time
import openpyxl

start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
cells = 0
for row in ws.iter_rows(values_only=True):
    for v in row:
        cells += 1
wb.close()
print("%.6f %d" % (time.perf_counter() - start, cells))
