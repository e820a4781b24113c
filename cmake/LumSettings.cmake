# Build settings of the panel: the knowledge service, the chat page and the per-tenant signing keys.
# They are checked here so that a wrong value stops the configure step instead of shipping.

set(LUM_KNOWLEDGE_BASE_URL "https://knowledge.example.com/" CACHE STRING
    "Base URL of the knowledge service (HTTPS, ending in a slash)")
set(LUM_CHAT_URL "https://chat.example.com/bot?venderId=1000" CACHE STRING
    "Customer-service chat page opened by the panel (HTTPS, path bot, query venderId=<number>)")
set(LUM_SIGNING_KEY_CN "" CACHE STRING "Signing key of tenant CN.NORR.GROUP (32 lower-case hex characters, or empty)")
set(LUM_SIGNING_KEY_TH "" CACHE STRING "Signing key of tenant TH.NORR.GROUP (32 lower-case hex characters, or empty)")
set(LUM_SIGNING_KEY_ID "" CACHE STRING "Signing key of tenant ID.NORR.GROUP (32 lower-case hex characters, or empty)")

if(NOT LUM_KNOWLEDGE_BASE_URL MATCHES "^https://[^/?#]+/([^?#]*/)?$")
    message(FATAL_ERROR "LUM_KNOWLEDGE_BASE_URL must be an HTTPS URL that ends in a slash, got '${LUM_KNOWLEDGE_BASE_URL}'")
endif()
if(NOT LUM_CHAT_URL MATCHES "^https://[^/?#]+/bot\\?(.*&)?venderId=[0-9]+(&.*)?$")
    message(FATAL_ERROR
        "LUM_CHAT_URL must be an HTTPS page whose path is /bot with the query venderId=<number>, got '${LUM_CHAT_URL}'")
endif()
foreach(key LUM_SIGNING_KEY_CN LUM_SIGNING_KEY_TH LUM_SIGNING_KEY_ID)
    if(NOT "${${key}}" STREQUAL "" AND NOT "${${key}}" MATCHES "^[0-9a-f]+$")
        message(FATAL_ERROR "${key} must be 32 lower-case hexadecimal characters or empty")
    endif()
    string(LENGTH "${${key}}" key_length)
    if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 32)
        message(FATAL_ERROR "${key} must be 32 lower-case hexadecimal characters or empty, it has ${key_length}")
    endif()
endforeach()
