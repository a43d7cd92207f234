# Debian mips64el: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/mips64el-linux-gnuabi64.cmake (see
# scripts/cross.sh)
set(TP_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(TP_CROSS_PROCESSOR mips64)
set(TP_CROSS_QEMU mips64el)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
