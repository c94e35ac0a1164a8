# The fuzz targets, one line each: a harness in fuzz/, the project sources it
# reads (compiled again with the sanitizers), the libraries it links. Its seed
# inputs live in fuzz/corpus/<name>/.
set(VRN_FUZZ_DATA platform/data/base64.cpp platform/data/jsonlexer.cpp platform/data/replyreader.cpp
    platform/data/fdbs.cpp platform/data/memtable.cpp platform/data/delphiformat.cpp)
set(VRN_FUZZ_FR3 report/fr3/fr3log.cpp report/fr3/fr3node.cpp report/fr3/fr3tokenizer.cpp report/fr3/fr3document.cpp
    report/fr3/delphipropdata.cpp)

vrn_fuzz_target(replyreader SOURCES ${VRN_FUZZ_DATA} LIBS Qt6::Core)
vrn_fuzz_target(fdbs SOURCES ${VRN_FUZZ_DATA} LIBS Qt6::Core)
vrn_fuzz_target(base64 SOURCES ${VRN_FUZZ_DATA} LIBS Qt6::Core)
vrn_fuzz_target(fr3 SOURCES ${VRN_FUZZ_FR3} report/model/units.cpp report/model/fontmap.cpp report/model/defaults.cpp report/model/rtftext.cpp report/model/report.cpp report/model/views.cpp LIBS Qt6::Gui)
vrn_fuzz_target(rtf SOURCES report/model/rtftext.cpp LIBS Qt6::Gui)
vrn_fuzz_target(expression SOURCES ${VRN_FUZZ_DATA} report/expr/expression.cpp report/expr/delphiformat.cpp report/expr/functions.cpp LIBS Qt6::Core)
vrn_fuzz_target(xlsxsheet SOURCES files/xlsxxml.cpp files/sheetcommon.cpp LIBS Qt6::Core)
