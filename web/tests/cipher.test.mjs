// The encrypted request mode of the browser client against vectors of the server's cipher: the encrypt
// vectors were made with `openssl enc -aes-128-cbc -K <key hex> -iv <key hex> -base64 -A`, the replies were
// answered by the server itself in encrypted mode.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decrypt, encrypt } from '../src/lib/cipher.js';

const key = 'grade-params-key';

test('encrypts as the server decrypts: AES-128-CBC, key as IV, PKCS#7, standard Base64', () => {
  const vectors = [
    ['{"acid":"12"}', 'tNLolD8TKHhmvuq3kdmIhQ=='],
    // exactly one block: a whole block of padding follows
    ['0123456789abcdef', 'eQAoDUeXM6ka6/wULpmin3/fumix+AP8MofEovLarGk='],
    ['{"acid":12,"name":"决赛","score":9.5}', 'KyqWq2OiaAhPiSDNIk8WZ3y4dDdbxDROxOE5cTmJnLsRCVHlExOQyQ7XHGyvdfr2'],
    ['', '0VEOnfdJwhTkjgMGS5AoVQ=='],
  ];
  for (const [plain, cipher] of vectors) {
    assert.equal(encrypt(plain, key), cipher, plain);
    assert.equal(decrypt(cipher, key), plain, plain);
  }
});

test('reads replies the server enciphered', () => {
  const replies = [
    ['ZjqkoPG9LGRHDm8VKXEeCvCrglwxam3fgVWJ8YavApuMJVXulwdpx43g/v1Lae0IiDKNaCjnUj8ipPmYBQ6yHCJGw6kFvmr4tTTl0VqmFnM=',
      { code: 0, count: 0, msg: 'success', data: null, route: { class: '', type: '' } }],
    ['Z44z7sPAXHxLHXgyoHEkJCmg84JDsgbmDn25Yjbq7vzSMbhRllmxyd7cQIpMXEFoSPtYrYqyZW7Nq1eRVYPeTxWAuv4LR9OB2eWc2oCKR5jDL7LbAQ9CdFzBFjwEYMNr',
      { code: -1, count: 0, msg: '活动id不能为空', data: null, route: { class: '', type: '' } }],
  ];
  for (const [cipher, reply] of replies) assert.deepEqual(JSON.parse(decrypt(cipher, key)), reply);
});

test('refuses a key that is not 16 bytes and a text that is not whole blocks', () => {
  for (const bad of ['', 'short', 'grade-params-key!', '评分系统评分系统']) {
    assert.throws(() => encrypt('{}', bad), /16 bytes/, bad);
  }
  assert.throws(() => decrypt('AAAA', key));
  // a wrong key leaves padding that does not check out
  assert.throws(() => decrypt('tNLolD8TKHhmvuq3kdmIhQ==', 'another-key-1234'));
});
