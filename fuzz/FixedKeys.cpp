// Takes the place of common/DeviceKeys.cpp: keys that never change, so that enciphered seeds stay good. No device has
// them.

#include "common/DeviceKeys.h"

namespace reference {

namespace {

constexpr char kEnvelopeKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQDo8dWS3tui7hjb\n"
    "jSxhuneUdwmd1oVQJJ4trH3AS6ZkLQ1BllpuRdRmw47bOitzcok2oLBd62JvmKCq\n"
    "u6+Rl4LiQ39L5IDCQX8tMnUscsJL6D2P+txG8qYGtjNs0zuH2YdeYYGVaS3dtopY\n"
    "x8/m0vAPxutl91VsmENe4NaWS2UuN7vnjU2rqoTNc+pjqXJGEDbXqV5A2V05wPXB\n"
    "BYWF337pSXYeVpAxkwrjDIaKxUy2ZnIvpwCoSvUmWcZBv/DQ5y5EKaOXj+vteOhp\n"
    "xR6vOPcy1/12qYtjqIJSXs39UJI2MxCzfbmYhlO54joFaKc8K7v2+5GiywSU+Oeq\n"
    "N7f6O1ZRAgMBAAECggEAcecKXSIOuIj+66AIoxLH9PcN4zlpf2ogVEoDRTtYdaRX\n"
    "1om71y7a8JLP8B9t7qoDMQx6oLn/rHyvlzxl2WWB8Lw7avMlCJd5JbMF+4FzwyUg\n"
    "sR3jhueQSjjeRWi2M7OojvxTnijLbh2bYVT2sjHTg4trQDUj9pEvZB3Bn8TnCST1\n"
    "sDT3HNhDH8uhKqh06xq8gGF/+GoWFallRSVA0f7BzRaFYf6rvdtbZD2Yns38m/oF\n"
    "hBpbuJwqLhxNgfSHVZWjkh1fUiD8MCzqO75W784ZObds7Td6ibfbfNNtf4a4oTr8\n"
    "z+E5ye4WoGnxD4Wfy+pz+SX3CLK3l55c3hgis1lwJwKBgQD2IIcjJmwFTSN3RfqX\n"
    "NQGtMQpBFRb8z3Uwv4y1AfcCZziToU9uhhxO23T1Q8LSNVxueydTAU8uX+bGSLCx\n"
    "lkNv9m1An8/+iUFSI2UKJowMHQ9SRW10ugIgzh3XYvpwlMQOoCeCZuSQi7wTT9XZ\n"
    "sGiuKxRM+AZa6aTQIG+gV92hjwKBgQDySe/MoaorUQP2dXoqgVPyN52IjASZNV8T\n"
    "HEDwMDDJAi9p3iY6utxyqD5lOIeHsIndX+RdVKthZaq+YlNaEerw3qZ5aW8CAT/A\n"
    "i6f+FauzJWeJpZod5hnOocrdV9lnSbaiSOiGtikRz/yCt/8cQPNHONdLIe/Po/y+\n"
    "h3PxDZ/aHwKBgDyKE7NZqAhFyQt1cwXuS9NF1LfdcCIPBUxQUVPUf+VfblMhwl/1\n"
    "LNFYuZP6btk1tt6V/D42fDtz61eqWYvU4hGQE59pr8d0C1Ugz6GHibsRCsu5uAqW\n"
    "Fh/rkvt/pQo8DV1rl0xD8sR7Gm/Fm1xIP/dXMU8dUrLZ9WgcEljmQ+WRAoGBANz2\n"
    "APOmHAMVB4Ak8x0AhQZJIin9R9RRkDtlcPObf2JR09vA9SxqbdFDDmRRgYiFv7Vc\n"
    "Vm+nYASbK3QlR87EuHajFz9yoAI8EWAP/U0DhmsCmcI2fK73wmFnvBLQozxHRYAK\n"
    "7cStLBdKjwbHtqiVs0go1m92q7W54C4CagJUYowRAoGBAIv+SaWpIAUilLPjxPr6\n"
    "1fERcmX7LrjtC2E2EpngePF8zohnd6ZiEWj0g5KTie/U4+9GFyomdEZUAP0bhDvL\n"
    "yk4mCsGSg8ovmpo2Stm6Lp4+L3dp94ePHZYAs4sZrAfquO7nNBMGE2z9wLSU5+jt\n"
    "16nVi1hfzL+H6FRXtWyPMV7V\n"
    "-----END PRIVATE KEY-----\n";

constexpr char kDeviceSecret[] = "thirty-two bytes for tests only!";

}  // namespace

bool ReadEnvelopeKey(std::string& pem) {
    pem = kEnvelopeKey;
    return true;
}

bool EnsureEnvelopeKey(std::string& pem) {
    return ReadEnvelopeKey(pem);
}

bool EnsureDeviceSecret(std::string& secret) {
    secret = kDeviceSecret;
    return true;
}

}  // namespace reference
