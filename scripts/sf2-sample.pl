#!/usr/bin/perl
# Writes one sample of a SoundFont 2 file as raw signed 16-bit little-endian mono and prints
# "RATE NAME". Reads the RIFF chunks sdta/smpl (the sample data) and pdta/shdr (the sample
# headers: name, start, end, loop start, loop end, rate, ...).
#   perl sf2-sample.pl FILE.sf2 SAMPLE-NAME OUT.raw [MIN-SECONDS]
# With MIN-SECONDS the sample's loop (its loop points, as a player sustains it) is repeated
# until the sample lasts at least that long.
use strict;
use warnings;

my ($file, $wanted, $out, $minSeconds) = @ARGV;
die "usage: sf2-sample.pl FILE.sf2 SAMPLE-NAME OUT.raw [MIN-SECONDS]\n" unless defined $out;

open my $fh, '<:raw', $file or die "sf2-sample: cannot open $file: $!\n";
read ($fh, my $header, 12) == 12 or die "sf2-sample: $file is too short\n";
my ($riff, undef, $form) = unpack ('A4 V A4', $header);
die "sf2-sample: $file is not a SoundFont 2 file\n" unless $riff eq 'RIFF' && $form eq 'sfbk';

my ($sampleData, $sampleHeaders, $headerBytes);
while (read ($fh, my $chunk, 8) == 8) {
    my ($id, $length) = unpack ('A4 V', $chunk);
    if ($id ne 'LIST') {
        seek ($fh, $length + ($length & 1), 1);
        next;
    }
    read ($fh, my $type, 4);
    my $end = tell ($fh) - 4 + $length;
    while (tell ($fh) + 8 <= $end) {
        read ($fh, my $sub, 8);
        my ($subId, $subLength) = unpack ('A4 V', $sub);
        $sampleData = tell ($fh) if $subId eq 'smpl';
        ($sampleHeaders, $headerBytes) = (tell ($fh), $subLength) if $subId eq 'shdr';
        seek ($fh, $subLength + ($subLength & 1), 1);
    }
}
die "sf2-sample: $file has no sample data or sample headers\n" unless defined $sampleData && defined $sampleHeaders;

seek ($fh, $sampleHeaders, 0);
read ($fh, my $headers, $headerBytes);
for (my $i = 0; ($i + 1) * 46 <= $headerBytes; ++$i) {
    my ($name, $start, $end, $loopStart, $loopEnd, $rate) = unpack ('Z20 V V V V V', substr ($headers, $i * 46, 46));
    next unless $name eq $wanted;
    die "sf2-sample: sample $name has no data\n" unless $end > $start && $rate > 0;
    seek ($fh, $sampleData + 2 * $start, 0);
    read ($fh, my $data, 2 * ($end - $start));
    if (defined $minSeconds && $loopEnd > $loopStart && $loopStart >= $start && $loopEnd <= $end) {
        my $head = substr ($data, 0, 2 * ($loopEnd - $start));
        my $loop = substr ($data, 2 * ($loopStart - $start), 2 * ($loopEnd - $loopStart));
        $head .= $loop while length ($head) / 2 < $minSeconds * $rate;
        $data = $head;
    }
    open my $o, '>:raw', $out or die "sf2-sample: cannot write $out: $!\n";
    print $o $data;
    close $o or die "sf2-sample: cannot write $out: $!\n";
    print "$rate $name\n";
    exit 0;
}
die "sf2-sample: no sample named '$wanted' in $file\n";
