# Signing of the stack's programs.
#
# Each build tree gets its own P-256 key pair, generated once at configure
# time into <build>/program-signing/ (a folder of mode 0700; the private key
# never leaves it). kyr_sign_program(<target>) writes "<program>.sig" beside
# the linked program after every link: the DER ECDSA signature of the
# program's SHA-256, as `openssl dgst -sha256 -sign` makes it. The public key
# (66 hex digits of its compressed form) is compiled into the Kyr library as
# the standard signature policy's signer (Kyr/trust/SignaturePolicy.h), so
# the programs of this build accept exactly the server that this build signed.
#
# Include this file after the Kyr library is defined.

find_program(KYR_OPENSSL_PROGRAM openssl REQUIRED)

set(KYR_PROGRAM_SIGNING_DIR ${CMAKE_BINARY_DIR}/program-signing)
set(KYR_PROGRAM_SIGNING_KEY ${KYR_PROGRAM_SIGNING_DIR}/signing-key.pem)
set(KYR_PROGRAM_SIGNING_PUBLIC_KEY ${KYR_PROGRAM_SIGNING_DIR}/signing-key.pub.der)

if(NOT EXISTS ${KYR_PROGRAM_SIGNING_KEY})
  file(MAKE_DIRECTORY ${KYR_PROGRAM_SIGNING_DIR})
  file(CHMOD ${KYR_PROGRAM_SIGNING_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(
    COMMAND ${KYR_OPENSSL_PROGRAM} ecparam -name prime256v1 -genkey -noout -out ${KYR_PROGRAM_SIGNING_KEY}
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    file(REMOVE ${KYR_PROGRAM_SIGNING_KEY})
    message(FATAL_ERROR "Could not generate the program-signing key (openssl exited with ${status})")
  endif()
  file(CHMOD ${KYR_PROGRAM_SIGNING_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
endif()

execute_process(
  COMMAND ${KYR_OPENSSL_PROGRAM} ec -in ${KYR_PROGRAM_SIGNING_KEY} -pubout -conv_form compressed -outform DER
          -out ${KYR_PROGRAM_SIGNING_PUBLIC_KEY}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not read the public half of ${KYR_PROGRAM_SIGNING_KEY}")
endif()
# The DER public key ends with the 33-byte compressed point.
file(READ ${KYR_PROGRAM_SIGNING_PUBLIC_KEY} public_key_der HEX)
string(LENGTH "${public_key_der}" public_key_der_length)
math(EXPR point_offset "${public_key_der_length} - 66")
string(SUBSTRING "${public_key_der}" ${point_offset} 66 KYR_PROGRAM_SIGNER_KEY)

if(TARGET Kyr)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/Kyr/trust/SignaturePolicy.cpp
    TARGET_DIRECTORY Kyr
    PROPERTIES COMPILE_DEFINITIONS "KYR_PROGRAM_SIGNER_KEY=\"${KYR_PROGRAM_SIGNER_KEY}\"")
endif()

# kyr_sign_program(<target>): sign the program of <target> after each link.
function(kyr_sign_program target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KYR_OPENSSL_PROGRAM} dgst -sha256 -sign ${KYR_PROGRAM_SIGNING_KEY}
            -out $<TARGET_FILE:${target}>.sig $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
