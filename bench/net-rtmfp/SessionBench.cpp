// Sessions opened and closed between two endpoints on UDP sockets on 127.0.0.1 (the whole
// handshake, keying and close), beside the same number of bare group-2 Diffie-Hellman
// agreements, two per session: a handshake's floor.
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/core/SessionKey.h"
#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"
#include "testsupport/RtmfpLoopback.h"

#include <benchmark/benchmark.h>
#include <mbedtls/bignum.h>

namespace {

using vello::test::RtmfpLoopback;

void ensureHeap()
{
    static const bool created = [] {
        Gelmo::GCHeap::create({});
        return true;
    }();
    (void)created;
}

void BM_RtmfpSessionOpenClose(benchmark::State& state)
{
    ensureHeap();
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint();
    RTMFPUtil::Sockaddr addressB;
    b.address(addressB);
    uint8_t* epd = nullptr;
    uint32_t epdLength = 0;
    b.crypto->certificateDiscriminator(&b.crypto->ownCertificate(), &epd, &epdLength);
    for (auto _ : state) {
        RTMFP::Session* session = a.instance->newSession();
        session->open(epd, epdLength);
        session->addUser();
        session->addCandidateAddress(&addressB, 0);
        loop.runFor(10);
        if (session->state() != RTMFP::kSessionOpen) {
            state.SkipWithError("the session did not open");
            session->release();
            break;
        }
        session->close(2);
        loop.runFor(10);
        session->release();
    }
    RTMFPUtil::rtmfpFree(epd);
}
BENCHMARK(BM_RtmfpSessionOpenClose)->UseRealTime();

void BM_Group2TwoAgreements(benchmark::State& state)
{
    const RTMFP::DHGroup* group = RTMFP::findGroup(2);
    mbedtls_mpi prime, generator, secret, result, cache;
    for (mbedtls_mpi* value : {&prime, &generator, &secret, &result, &cache})
        mbedtls_mpi_init(value);
    mbedtls_mpi_read_binary(&prime, group->prime, group->primeLength);
    mbedtls_mpi_lset(&generator, group->generator);
    std::vector<uint8_t> privateKey(group->privateKeyLength, 0x5a);
    mbedtls_mpi_read_binary(&secret, privateKey.data(), privateKey.size());
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            mbedtls_mpi_exp_mod(&result, &generator, &secret, &prime, &cache);
            benchmark::DoNotOptimize(result.p);
        }
    }
    for (mbedtls_mpi* value : {&prime, &generator, &secret, &result, &cache})
        mbedtls_mpi_free(value);
}
BENCHMARK(BM_Group2TwoAgreements)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
