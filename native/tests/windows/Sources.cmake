# The tests that the Linux build and the Windows build (run under Wine) both compile, relative to native/tests,
# and the link library's files they need, relative to native/src. Only what reaches no network and needs no
# Boost: the operating-system layer, received file names and the offer store.
set(KIVO_PORTABLE_TESTS OsLayerTest.cpp FileNamesTest.cpp OfferStoreTest.cpp PortableSupport.cpp)
set(KIVO_PORTABLE_LIBRARY FileNames.cpp Offers.cpp Scope.cpp Util.cpp os/FilesWindows.cpp os/NetWindows.cpp)
