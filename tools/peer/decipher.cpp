// Deciphering PIN answers on the middleware's side: three-key Triple DES in ECB mode, block by block.
#include "decipher.h"

#include <mbedtls/des.h>
#include <mbedtls/platform_util.h>

namespace tokenprompt::peer {

bool des3DecryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* in, std::size_t count,
                        unsigned char* out)
{
    constexpr std::size_t kBlockSize = 8;
    if (count % kBlockSize != 0)
        return false;

    mbedtls_des3_context context;
    mbedtls_des3_init(&context);
    bool ok = mbedtls_des3_set3key_dec(&context, key) == 0;
    for (std::size_t offset = 0; ok && offset < count; offset += kBlockSize)
        ok = mbedtls_des3_crypt_ecb(&context, in + offset, out + offset) == 0;
    mbedtls_des3_free(&context);
    if (!ok)
        mbedtls_platform_zeroize(out, count);
    return ok;
}

} // namespace tokenprompt::peer
