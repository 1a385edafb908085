# Cross build of PE32+ UEFI images with clang and lld-link. No firmware
# toolkit is involved: the images are plain freestanding C++ objects linked
# with lld-link's EFI subsystems.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MANAGEABILITY_TARGET ON)

find_program(UEFI_CLANG NAMES clang clang-14 REQUIRED)
find_program(UEFI_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(UEFI_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)

set(CMAKE_C_COMPILER ${UEFI_CLANG})
set(CMAKE_CXX_COMPILER ${UEFI_CLANGXX})
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The Windows target makes the Microsoft x64 convention the default, 16-bit
# wchar_t and LLP64. No red zone (interrupts share the stack in firmware), no
# stack probes (no __chkstk to call), no stack protector.
#
# The image lives in the board's firmware volume, where every byte counts,
# and the driver's work is bound by firmware calls and disk reads, not by its
# own code: optimise for size (-Oz) across the whole image (-flto), with a
# section per function and per data object so that the linker can drop what
# nothing references and fold identical bodies (/opt:ref, /opt:icf). The
# source folder is mapped away so that no path of this machine can reach the
# image through a macro.
set(UEFI_COMPILE_FLAGS
    "--target=x86_64-unknown-windows -Oz -flto -ffunction-sections -fdata-sections -mno-red-zone -mno-stack-arg-probe -fno-stack-protector -fshort-wchar")
get_filename_component(UEFI_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
string(APPEND UEFI_COMPILE_FLAGS " -ffile-prefix-map=${UEFI_SOURCE_ROOT}/=")
set(CMAKE_C_FLAGS_INIT "${UEFI_COMPILE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${UEFI_COMPILE_FLAGS}")

# Link with lld-link directly; each image sets its own subsystem and entry.
# Read-only data shares the code section (as firmware images commonly have
# it), which saves one section's file alignment. /Brepro puts a hash of the
# image where the PE header's time stamp would be, so that two builds of the
# same sources give the same bytes. The link-time inliner runs below its -Oz
# threshold: small helpers called from many places stay one out-of-line
# copy (measured: the smallest image of the thresholds from -5 to -200).
set(CMAKE_CXX_LINK_EXECUTABLE
    "${UEFI_LLD_LINK} /nologo /nodefaultlib /machine:x64 /debug:none /opt:ref /opt:icf /merge:.rdata=.text /Brepro /mllvm:-inline-threshold=-15 <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_C_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
set(CMAKE_EXECUTABLE_SUFFIX ".efi")
set(CMAKE_STATIC_LIBRARY_SUFFIX ".lib")
set(CMAKE_STATIC_LIBRARY_PREFIX "")
