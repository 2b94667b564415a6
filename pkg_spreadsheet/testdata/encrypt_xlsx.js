// Encrypts an xlsx with a password to open (agile encryption, AES-256 with SHA-512) through
// npm's officecrypto-tool: node encrypt_xlsx.js <source> <target> <password>. Run where the
// package is installed (npm install officecrypto-tool); see make_fixtures.sh.
const fs = require('fs');
const officeCrypto = require('officecrypto-tool');
const [source, target, password] = process.argv.slice(2);
fs.writeFileSync(target, officeCrypto.encrypt(fs.readFileSync(source), { password }));
