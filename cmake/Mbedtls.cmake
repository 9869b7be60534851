# Finds the system's mbedtls crypto library once for every folder that calls it: the
# variables TARMO_MBEDCRYPTO and TARMO_MBEDTLS_INCLUDE, and the target tarmo_mbedcrypto
# that carries both (its headers as system headers).
if(NOT TARGET tarmo_mbedcrypto)
    find_library(TARMO_MBEDCRYPTO mbedcrypto REQUIRED)
    find_path(TARMO_MBEDTLS_INCLUDE mbedtls/aes.h REQUIRED)
    add_library(tarmo_mbedcrypto INTERFACE)
    target_link_libraries(tarmo_mbedcrypto INTERFACE ${TARMO_MBEDCRYPTO})
    target_include_directories(tarmo_mbedcrypto SYSTEM INTERFACE ${TARMO_MBEDTLS_INCLUDE})
endif()
